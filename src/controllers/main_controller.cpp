#include "controllers/main_controller.h"

#include "db/client.h"
#include "db/repository.h"
#include "db/seed.h"
#include "db/seeds/dsa_seed.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "services/update_service.h"
#include "strings.h"
#include "views/app_bar.h"
#include "views/dialogs/login_dialog.h"
#include "views/main_window.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QHash>
#include <QLoggingCategory>

#include <exception>

namespace {

Q_LOGGING_CATEGORY(LOG, "quillmark.main_controller")

// Keeps the event loop running while no window is visible (the window hidden for a sign-in
// dialog that comes and goes): closing that dialog must not count as closing the last window.
class KeepRunning {
public:
    KeepRunning() : m_previous(QApplication::quitOnLastWindowClosed()) {
        QApplication::setQuitOnLastWindowClosed(false);
    }
    ~KeepRunning() { QApplication::setQuitOnLastWindowClosed(m_previous); }
    KeepRunning(const KeepRunning&) = delete;
    KeepRunning& operator=(const KeepRunning&) = delete;

private:
    bool m_previous;
};

} // namespace

MainController::MainController(QApplication* app, QObject* parent) : QObject(parent), m_app(app) {}

MainController::~MainController() {
    delete m_window;
}

int MainController::run() {
    if (!authenticate())
        return 0;
    post_auth_setup();
    m_window->show();
    emit window_shown(m_window);
    return m_app->exec();
}

void MainController::activate() {
    if (m_window && (m_window->isVisible() || !m_login_dialog)) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    if (m_login_dialog) {
        m_login_dialog->raise();
        m_login_dialog->activateWindow();
    }
}

bool MainController::authenticate() {
    try {
        if (auth::current_user())
            return true;
    } catch (const std::exception& error) {
        // The session was accepted but the profile could not be read: sign in afresh.
        qCWarning(LOG, "restoring the session failed: %s", error.what());
    }
    return show_login();
}

bool MainController::show_login() {
    LoginDialog dialog;
    m_login_dialog = &dialog;
    emit login_dialog_shown(&dialog);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    m_login_dialog.clear();
    return accepted;
}

void MainController::post_auth_setup() {
    seed_starter_topic();
    if (!m_window)
        m_window = new MainWindow;
    load_topics();
    check_notification_permission();
    wire_app_bar();
    check_for_update();
}

void MainController::check_for_update() {
    // check() maps every failure to no result.
    const std::optional<update_service::UpdateResult> result = update_service::check();
    if (!result || !result->available)
        return;
    m_window->show_update_banner(*result);
    m_window->app_bar()->set_update_available(true);
}

void MainController::seed_starter_topic() {
    try {
        const std::optional<User> user = auth::current_user();
        if (user)
            seed::seed_topic(client::get_client(), user->id, seeds::DSA_SEED);
    } catch (const std::exception& error) {
        // The starter topic is a courtesy; the program works without it.
        qCWarning(LOG, "seeding the starter topic failed: %s", error.what());
    }
}

void MainController::load_topics() {
    TopicListWidget* list = m_window->topic_list();
    try {
        const QList<Topic> topics = repository::get_all_topics();
        const QList<RoadmapItem> items = repository::get_all_items();
        QHash<qint64, QPair<int, int>> counts; // topic id -> (done, total)
        for (const RoadmapItem& item : items) {
            auto& count = counts[item.topic_id];
            count.second += 1;
            count.first += item.is_done ? 1 : 0;
        }
        list->set_topics(topics);
        for (const Topic& topic : topics) {
            if (!topic.id)
                continue;
            const auto count = counts.value(*topic.id);
            list->update_topic_counts(*topic.id, count.first, count.second);
        }
    } catch (const std::exception& error) {
        qCWarning(LOG, "loading the topics failed: %s", error.what());
        list->set_topics({});
        m_window->show_error(locale_service::tr(strings::ERR_LOAD_TOPICS));
    }
}

void MainController::check_notification_permission() {
    std::optional<ReminderSettings> settings;
    try {
        settings = repository::get_reminder_settings();
    } catch (const std::exception&) {
        settings.reset();
    }
    // The probe fires a real notification: only when reminders are on.
    if (!settings || !settings->enabled)
        return;
    const notification::NotificationAvailability availability = notification::check_availability();
    if (availability != notification::NotificationAvailability::OK)
        m_window->show_notification_permission_banner(availability);
}

void MainController::wire_app_bar() {
    // The window outlives sign-out: its connections are made once.
    if (m_app_bar_wired)
        return;
    m_app_bar_wired = true;
    connect(m_window->app_bar(), &AppBar::sign_out_requested, this, &MainController::on_sign_out);
}

void MainController::on_sign_out() {
    try {
        auth::sign_out();
    } catch (const std::exception& error) {
        qCWarning(LOG, "signing out with the service failed: %s", error.what());
    }
    KeepRunning keep_running;
    m_window->hide();
    m_window->topic_list()->set_topics({});
    if (!show_login()) {
        m_app->exit(0);
        return;
    }
    post_auth_setup();
    m_window->show();
    emit window_shown(m_window);
}
