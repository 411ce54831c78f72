/*
 * Loads the review settings into two steppers and writes both back whenever either one changes.
 * Retention is a share between 0 and 1 in the settings but a whole percentage in its stepper, so
 * it is converted on the way in and out. Listeners hear of a change only after it has been saved.
 */
#include "views/settings/review_page.h"

#include "services/locale_service.h"
#include "services/review_scheduler.h"
#include "strings.h"
#include "views/dialogs/stepper_names.h"
#include "views/animated_controls.h"
#include "views/components.h"

#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Rounds because a share is rarely exact in binary: 0.29 * 100 comes out just under 29, and plain
// truncation would show 28.
int percent_of(double share) {
    return int(std::lround(share * 100));
}

} // namespace

ReviewPage::ReviewPage(QWidget* parent)
    : SettingsPage(8, parent), m_retention(new AppleStepper(this)),
      m_daily_cap(new AppleStepper(this)), m_error(make_error_line()) {
    const review_settings::ReviewSettings stored = review_settings::load();
    column()->addWidget(make_heading(strings::SETTINGS_SECTION_REVIEW));

    QLabel* retention_label = make_field_label(strings::SETTINGS_REVIEW_RETENTION);
    column()->addWidget(retention_label);
    m_retention->setObjectName(QStringLiteral("ReviewRetention"));
    m_retention->setRange(percent_of(review_scheduler::MIN_RETENTION),
                          percent_of(review_scheduler::MAX_RETENTION));
    m_retention->setValue(percent_of(stored.desired_retention));
    column()->addWidget(m_retention, 0, Qt::AlignLeading);
    QLabel* hint = make_secondary_line();
    translate(hint, strings::SETTINGS_REVIEW_RETENTION_HINT,
              [hint](const QString& text) { hint->setText(text); });
    column()->addWidget(hint);
    column()->addSpacing(8);

    QLabel* cap_label = make_field_label(strings::SETTINGS_REVIEW_DAILY_CAP);
    column()->addWidget(cap_label);
    m_daily_cap->setObjectName(QStringLiteral("ReviewDailyCap"));
    m_daily_cap->setRange(review_settings::MIN_DAILY_CAP, review_settings::MAX_DAILY_CAP);
    m_daily_cap->setValue(stored.daily_cap);
    column()->addWidget(m_daily_cap, 0, Qt::AlignLeading);

    m_error->setObjectName(QStringLiteral("ReviewSaveError"));
    translate(m_error, strings::SETTINGS_REVIEW_SAVE_FAILED,
              [this](const QString& text) { m_error->setText(text); });
    column()->addWidget(m_error);

    // The steppers take their spoken names from the visible labels, so the two cannot differ. The
    // percent sign comes from the default QLocale.
    retranslated(this, [this, retention_label, cap_label] {
        m_retention->setSuffix(QLocale().percent());
        m_retention->setAccessibleName(retention_label->text());
        m_daily_cap->setAccessibleName(cap_label->text());
        name_stepper_buttons(m_retention, retention_label->text());
        name_stepper_buttons(m_daily_cap, cap_label->text());
    });
    // Connected after the stored values are in place, so opening the page writes nothing.
    connect(m_retention, &AppleStepper::valueChanged, this, &ReviewPage::save);
    connect(m_daily_cap, &AppleStepper::valueChanged, this, &ReviewPage::save);
}

void ReviewPage::save() {
    // Dividing by 100.0 keeps the fraction, 90 giving 0.9, where an integer division would give 0.
    const review_settings::ReviewSettings settings{m_retention->value() / 100.0,
                                                   m_daily_cap->value()};
    const bool saved = review_settings::save(settings);
    // A failed write leaves the steppers at the new values and emits nothing. The next step sends
    // both values again, and a success then hides the error.
    if (!saved) {
        m_error->show_message(locale_service::tr(strings::SETTINGS_REVIEW_SAVE_FAILED));
        return;
    }
    m_error->hide();
    emit review_settings_changed(settings);
}
