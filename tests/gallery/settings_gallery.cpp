// Renders every section of the settings dialog in the light and the dark theme and in Arabic
// (right to left, light) into <folder>/settings-<section>-<light|dark|ar>.png. The dialog is
// filled from fixed values: a last sync from a named device and stored reminder settings.

#include "services/locale_service.h"
#include "services/reminder_control.h"
#include "views/dialogs/settings_dialog.h"
#include "views/theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

void wait_ms(int ms) {
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    wait.exec();
}

const char* const SECTION_NAMES[] = {"appearance", "data",    "reminders",
                                     "review",     "updates", "language"};

bool render_all(const QString& folder, const QString& variant) {
    ReminderSettings reminders;
    reminders.enabled = true;
    reminders.start_time = QStringLiteral("08:30");
    reminders.end_time = QStringLiteral("20:00");
    reminders.count = 5;
    reminders.days_of_week = 0b0011111;
    bool ok = true;
    for (int section = 0; section < SettingsDialog::SECTION_COUNT; ++section) {
        SettingsDialog dialog(section, QStringLiteral("2026-03-05T14:07:00+00:00"),
                              QStringLiteral("Laptop"), reminders);
        dialog.show();
        wait_ms(150);
        const QString path =
            QStringLiteral("%1/settings-%2-%3.png").arg(folder, SECTION_NAMES[section], variant);
        if (!dialog.grab().save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            ok = false;
            continue;
        }
        std::printf("%s\n", qPrintable(path));
        // A page taller than the dialog is shown a second time scrolled to its end.
        for (QScrollArea* area : dialog.findChildren<QScrollArea*>()) {
            if (!area->isVisible() || area->verticalScrollBar()->maximum() == 0)
                continue;
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            wait_ms(100);
            const QString end = QStringLiteral("%1/settings-%2-end-%3.png")
                                    .arg(folder, SECTION_NAMES[section], variant);
            if (dialog.grab().save(end))
                std::printf("%s\n", qPrintable(end));
            break;
        }
    }
    return ok;
}

} // namespace

int main(int argc, char* argv[]) {
    // Keep the preference file of the person running this untouched.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    locale_service::initialize();
    locale_service::set_locale(QStringLiteral("en"));
    QApplication app(argc, argv);
    locale_service::follow_layout_direction(&app);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(folder);

    // Quiet hours on and a pause until the morning, so the reminders page shows both.
    reminder_control::set_quiet_hours({true, QTime(22, 0), QTime(7, 0)});
    reminder_control::pause(reminder_control::PauseLength::UNTIL_MORNING,
                            QDateTime::currentDateTime());

    bool ok = true;
    theme::apply_theme(&app, theme::ThemeMode::LIGHT);
    ok = render_all(folder, QStringLiteral("light")) && ok;
    theme::apply_theme(&app, theme::ThemeMode::DARK);
    ok = render_all(folder, QStringLiteral("dark")) && ok;
    theme::apply_theme(&app, theme::ThemeMode::LIGHT);
    locale_service::set_locale(QStringLiteral("ar"));
    ok = render_all(folder, QStringLiteral("ar")) && ok;
    return ok ? 0 : 1;
}
