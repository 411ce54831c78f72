/*
 * Builds the tray icon's context menu and turns its entries and a click on the icon into signals,
 * while the tooltip and the resume entry follow the state read from reminder_control. The
 * constructor creates the actions without text, and retranslate_ui fills them in at its end and
 * after a locale change. That ends in update_pause, which also runs when the control changes and
 * when the one-shot timer for the end of a pause fires. No pause state is kept here, so an update
 * reads it afresh for the clock's current time.
 */
#include "views/tray_icon.h"

#include "services/clock.h"
#include "services/locale_service.h"
#include "strings.h"
#include "views/theme.h"

#include <QAction>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

TrayIcon::TrayIcon(QWidget* parent)
    : QSystemTrayIcon(parent), m_menu(new QMenu(parent)), m_open(m_menu->addAction(QString())),
      m_pause_menu(new QMenu(m_menu)), m_resume(nullptr), m_quit(nullptr),
      m_pause_end(new QTimer(this)) {
    using reminder_control::PauseLength;
    m_menu->addMenu(m_pause_menu);
    // The position in this list is the action's index in m_pause_lengths. pause_length_action
    // looks it up by the enum's value and retranslate_ui pairs texts by position, so all three
    // orders must agree.
    for (const PauseLength length :
         {PauseLength::ONE_HOUR, PauseLength::UNTIL_MORNING, PauseLength::UNTIL_RESUMED}) {
        QAction* action = m_pause_menu->addAction(QString());
        connect(action, &QAction::triggered, this,
                [this, length] { emit pause_requested(length); });
        m_pause_lengths.append(action);
    }
    m_pause_menu->addSeparator();
    m_resume = m_pause_menu->addAction(QString());
    m_menu->addSeparator();
    m_quit = m_menu->addAction(QString());
    setContextMenu(m_menu);

    // A missing icon file leaves the icon without an image; the tray entry is still made.
    const QString icon = theme::icon_path(QString::fromLatin1(theme::APP_ICON));
    if (QFileInfo::exists(icon))
        setIcon(QIcon(icon));

    connect(m_open, &QAction::triggered, this, &TrayIcon::open_requested);
    connect(m_resume, &QAction::triggered, this, &TrayIcon::resume_requested);
    connect(m_quit, &QAction::triggered, this, &TrayIcon::quit_requested);
    m_pause_end->setSingleShot(true);
    connect(m_pause_end, &QTimer::timeout, this, &TrayIcon::update_pause);
    // Queued, so update_pause runs from the event loop once the code that changed the control has
    // returned.
    connect(reminder_control::control_changed(), &reminder_control::ControlSignal::changed, this,
            &TrayIcon::update_pause, Qt::QueuedConnection);
    connect(this, &QSystemTrayIcon::activated, this, &TrayIcon::on_activated);
    connect(locale_service::locale_changed(), &locale_service::LocaleSignal::changed, this,
            &TrayIcon::retranslate_ui);
    retranslate_ui();
}

namespace {

std::optional<bool>& supported_override() {
    static std::optional<bool> supported;
    return supported;
}

} // namespace

QAction* TrayIcon::pause_action() const {
    return m_pause_menu->menuAction();
}

QAction* TrayIcon::pause_length_action(reminder_control::PauseLength length) const {
    // An index outside the list gives a null action.
    return m_pause_lengths.value(int(length));
}

bool TrayIcon::is_supported() {
    return supported_override().value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

void TrayIcon::override_support_for_tests(std::optional<bool> supported) {
    supported_override() = supported;
}

void TrayIcon::retranslate_ui() {
    // The tray host draws these texts and guesses their direction from the first letter.
    const auto outward = [](const auto& key) {
        return locale_service::outward_text(locale_service::tr(key));
    };
    m_open->setText(outward(strings::TRAY_OPEN));
    m_pause_menu->setTitle(outward(strings::TRAY_PAUSE_NOTIFICATIONS));
    const char* const lengths[] = {strings::PAUSE_FOR_HOUR, strings::PAUSE_UNTIL_MORNING,
                                   strings::PAUSE_UNTIL_RESUMED};
    for (qsizetype i = 0; i < m_pause_lengths.size(); ++i)
        m_pause_lengths[i]->setText(outward(lengths[i]));
    m_resume->setText(outward(strings::PAUSE_RESUME));
    m_quit->setText(outward(strings::TRAY_QUIT));
    update_pause();
}

void TrayIcon::update_pause() {
    const QDateTime now = app_clock().now();
    const QString status = reminder_control::status_text(now);
    const QString name = locale_service::tr(strings::APP_NAME);
    setToolTip(
        locale_service::outward_text(status.isEmpty() ? name : name + QLatin1Char('\n') + status));
    m_resume->setEnabled(!status.isEmpty());
    // Stopped first, so the end of an earlier pause cannot fire after that pause was lifted or
    // replaced.
    m_pause_end->stop();
    // The extra second lands the wake-up past the end: 60,000 ms left gives 61,000 ms. The clamp
    // keeps a long wait within the timer's int range, about 24.8 days; firing early then only runs
    // this again for the rest.
    if (const std::optional<QDateTime> until = reminder_control::paused_until(now))
        m_pause_end->start(int(std::clamp(now.msecsTo(*until) + 1000, qint64(0),
                                          qint64(std::numeric_limits<int>::max()))));
}

void TrayIcon::on_activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger)
        emit open_requested();
}
