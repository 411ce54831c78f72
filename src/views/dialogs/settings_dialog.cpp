/*
 * Puts the six settings pages in a stack and drives it with a segmented control whose segments
 * have the same order. A click on a segment comes back as current_changed and runs show_section,
 * which moves both the control and the stack, so a jump made by a caller takes the same path.
 * Saves on the reminders and review pages are passed on as signals of the dialog, and the owner
 * answers a reminders save through set_reminders_save_result.
 */
#include "views/dialogs/settings_dialog.h"

#include "services/locale_service.h"
#include "strings.h"
#include "views/settings/appearance_page.h"
#include "views/settings/data_page.h"
#include "views/settings/language_page.h"
#include "views/settings/reminders_page.h"
#include "views/settings/review_page.h"
#include "views/settings/segmented_control.h"
#include "views/settings/updates_page.h"

#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Used twice, as the side margin around the control and in its width: 600 - 2 * 24 = 552 px.
constexpr int CONTROL_MARGIN_H = 24;
constexpr int CONTROL_MARGIN_V = 16;

// A label's place is its section number, so the order must match the SECTION_ constants: index 2
// is reminders in both.
constexpr const char* SECTION_KEYS[] = {
    strings::SETTINGS_SECTION_APPEARANCE, strings::SETTINGS_SECTION_DATA,
    strings::SETTINGS_SECTION_REMINDERS,  strings::SETTINGS_SECTION_REVIEW,
    strings::SETTINGS_SECTION_UPDATES,    strings::SETTINGS_SECTION_LANGUAGE};

} // namespace

// Members are initialised in the order of their declaration: m_pages comes before the pages, which
// take it as their parent.
SettingsDialog::SettingsDialog(int initial_section, const std::optional<QString>& last_sync_at,
                               const std::optional<QString>& last_sync_device,
                               const std::optional<ReminderSettings>& reminder_settings,
                               QWidget* parent)
    : CardDialog(QStringLiteral("SettingsCard"), DIALOG_WIDTH, parent),
      m_segments(new SegmentedControl(SECTION_COUNT, DIALOG_WIDTH - 2 * CONTROL_MARGIN_H, this)),
      m_pages(new QStackedWidget(this)), m_appearance(new AppearancePage(m_pages)),
      m_data(new DataPage(last_sync_at, last_sync_device, m_pages)),
      m_reminders(new RemindersPage(reminder_settings, m_pages)), m_review(new ReviewPage(m_pages)),
      m_updates(new UpdatesPage(m_pages)), m_language(new LanguagePage(m_pages)) {
    set_title_key(strings::SETTINGS_DIALOG_TITLE);
    auto* control_wrapper = new QVBoxLayout;
    control_wrapper->setContentsMargins(CONTROL_MARGIN_H, CONTROL_MARGIN_V, CONTROL_MARGIN_H,
                                        CONTROL_MARGIN_V);
    control_wrapper->addWidget(m_segments);
    card_layout()->addLayout(control_wrapper);

    m_pages->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_pages->setStyleSheet(QStringLiteral("QStackedWidget { background: transparent; }"));
    // The stack numbers pages in the order they are added, so this list must keep the order of the
    // SECTION_ constants too.
    for (SettingsPage* page : std::initializer_list<SettingsPage*>{
             m_appearance, m_data, m_reminders, m_review, m_updates, m_language}) {
        m_pages->addWidget(page);
        retranslated(page, [page] { page->retranslate_ui(); });
        themed(page, [page](const Colors& c) { page->restyle(c); });
    }
    card_layout()->addWidget(m_pages, 1);

    themed(m_segments,
           [this](const Colors& c) { m_segments->restyle(SettingsPage::dialog_colors(c)); });
    retranslated(m_segments, [this] {
        QStringList labels;
        for (const char* key : SECTION_KEYS)
            labels << locale_service::tr(key);
        m_segments->set_labels(labels);
    });
    // An index out of range goes to the nearest section, 9 to 5 and -1 to 0. This runs before the
    // connect below, so the first selection does not come back as a click would.
    show_section(std::clamp(initial_section, 0, SECTION_COUNT - 1));
    connect(m_segments, &SegmentedControl::current_changed, this, &SettingsDialog::show_section);
    connect(m_reminders, &RemindersPage::save_requested, this,
            &SettingsDialog::reminder_settings_saved);
    connect(m_review, &ReviewPage::review_settings_changed, this,
            &SettingsDialog::review_settings_changed);
}

void SettingsDialog::set_reminders_save_result(bool ok) {
    m_reminders->set_save_result(ok);
}

// The stack, not the control, is asked for the current section.
int SettingsDialog::current_section() const {
    return m_pages->currentIndex();
}

// Takes the index as it is; the clamping is done in the constructor alone.
void SettingsDialog::show_section(int section) {
    m_segments->set_current(section);
    m_pages->setCurrentIndex(section);
}
