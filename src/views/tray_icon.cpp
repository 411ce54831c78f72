#include "views/tray_icon.h"

#include "services/locale_service.h"
#include "strings.h"
#include "views/theme.h"

#include <QAction>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>

TrayIcon::TrayIcon(QWidget* parent)
    : QSystemTrayIcon(parent), m_menu(new QMenu(parent)), m_open(m_menu->addAction(QString())),
      m_pause(m_menu->addAction(QString())), m_quit(nullptr) {
    m_menu->addSeparator();
    m_quit = m_menu->addAction(QString());
    m_pause->setCheckable(true);
    m_pause->setChecked(false);
    setContextMenu(m_menu);

    // A missing icon file leaves the icon without an image; the tray entry is still made.
    const QString icon = theme::icon_path(QString::fromLatin1(theme::APP_ICON));
    if (QFileInfo::exists(icon))
        setIcon(QIcon(icon));

    connect(m_open, &QAction::triggered, this, &TrayIcon::open_requested);
    connect(m_pause, &QAction::toggled, this, &TrayIcon::pause_toggled);
    connect(m_quit, &QAction::triggered, this, &TrayIcon::quit_requested);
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
    setToolTip(outward(strings::APP_NAME));
    m_open->setText(outward(strings::TRAY_OPEN));
    m_pause->setText(outward(strings::TRAY_PAUSE_NOTIFICATIONS));
    m_quit->setText(outward(strings::TRAY_QUIT));
}

void TrayIcon::on_activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger)
        emit open_requested();
}
