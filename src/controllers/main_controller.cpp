#include "controllers/main_controller.h"

#include "app.h"
#include "db/client.h"
#include "db/repository.h"
#include "db/seed.h"
#include "db/seeds/dsa_seed.h"
#include "services/auth.h"
#include "services/data_service.h"
#include "services/local_store.h"
#include "services/locale_service.h"
#include "controllers/item_controller.h"
#include "controllers/review_controller.h"
#include "controllers/scheduler_controller.h"
#include "controllers/settings_workers.h"
#include "controllers/topic_controller.h"
#include "services/notification.h"
#include "services/reminder_control.h"
#include "services/reminder_scheduler.h"
#include "services/update_service.h"
#include "services/workspace_cache.h"
#include "strings.h"
#include "views/app_bar.h"
#include "views/dialogs/login_dialog.h"
#include "views/dialogs/settings_dialog.h"
#include "views/settings/reminders_page.h"
#include "views/dialogs/tips_dialog.h"
#include "views/items_panel.h"
#include "views/main_window.h"
#include "views/spotlight_overlay.h"
#include "views/topic_list_widget.h"
#include "views/tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <utility>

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

MainController::MainController(QApplication* app, QObject* parent) : QObject(parent), m_app(app) {
    // Raised on whichever thread renewed the tokens.
    connect(auth::session_signal(), &auth::SessionSignal::refused, this,
            &MainController::on_session_refused, Qt::QueuedConnection);
}

MainController::~MainController() {
    if (m_scheduler_controller)
        stop_reminders(false);
    m_scheduler_controller.reset();
    m_review_controller.reset();
    m_item_controller.reset();
    m_topic_controller.reset();
    delete m_tray;
    release_window_workers();
    delete m_window;
}

ItemsPanel* MainController::items_panel() const {
    return m_items_panel;
}

void MainController::release_window_workers() {
    if (!m_window)
        return;
    for (UpdateApplyWorker* worker : m_window->findChildren<UpdateApplyWorker*>())
        if (worker->isRunning())
            app::outlive_owner(worker);
}

int MainController::run() {
    if (!authenticate())
        return 0;
    QElapsedTimer setup;
    setup.start();
    post_auth_setup();
    m_window->show();
    if (m_tray)
        m_tray->show();
    qCInfo(LOG, "main window shown %lld ms after signing in",
           static_cast<long long>(setup.elapsed()));
    emit window_shown(m_window);
    return m_app->exec();
}

void MainController::activate() {
    if (m_sign_in_needed && !m_login_dialog) {
        m_sign_in_needed = false;
        sign_in_again();
        return;
    }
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
    // No window is up yet: the start waits here for the restore, on the data thread.
    // A quit posted meanwhile must not end the wait: that would read as "not signed in".
    bool restored = false;
    bool answered = false;
    data::service().query<bool>(
        this, [] { return auth::current_user().has_value(); },
        [&](bool signed_in) {
            restored = signed_in;
            answered = true;
        },
        [&](const data::Failure& failure) {
            // The session was accepted but the profile could not be read: sign in afresh.
            qCWarning(LOG, "restoring the session failed: %s", qUtf8Printable(failure.message));
            answered = true;
        });
    while (!answered)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (restored)
        return true;
    // The backend is out of reach and the session was kept: the workspace last seen opens from
    // the account's store, and the session is restored once the backend answers again.
    const QString stored = auth::stored_user_id();
    if (!auth::restore_error().isEmpty() && !stored.isEmpty() &&
        QFile::exists(LocalStore::path_for(stored))) {
        m_offline_user = stored;
        return true;
    }
    return show_login();
}

bool MainController::show_login() {
    LoginDialog dialog;
    // A session kept through an outage: say why it did not open, rather than an empty form.
    const QString restore_error = auth::restore_error();
    if (!restore_error.isEmpty() && !m_window) {
        dialog.error_label()->setText(restore_error);
        dialog.error_label()->show();
    }
    m_login_dialog = &dialog;
    emit login_dialog_shown(&dialog);
    qCInfo(LOG, "sign-in dialog shown");
    const bool accepted = dialog.exec() == QDialog::Accepted;
    m_login_dialog.clear();
    qCInfo(LOG, "sign-in dialog %s", accepted ? "accepted" : "closed without signing in");
    return accepted;
}

void MainController::post_auth_setup() {
    // Ahead of every read and write of the session: they use the account's store.
    data::service().open_account(std::exchange(m_offline_user, QString()));
    seed_starter_topic();
    if (!m_window)
        m_window = new MainWindow;
    build_workspace();
    MainWindow* window = m_window;
    reminder_control::load_preferences();
    m_scheduler_controller = std::make_unique<SchedulerController>(
        window->topic_list(), [window](const QString& message) { window->show_error(message); });
    wire_reminder_answers();
    m_scheduler_controller->start_all();
    check_notification_permission();
    wire_app_bar();
    check_for_update();
    setup_tray();
}

void MainController::wire_reminder_answers() {
    SchedulerController* reminders = m_scheduler_controller.get();
    connect(reminders, &SchedulerController::open_item_requested, this,
            [this](qint64 item_id, qint64 topic_id) {
                activate();
                // The notification of due reviews opens the session.
                if (item_id == notification::REVIEW_CHAIN_ID) {
                    if (m_review_controller)
                        m_review_controller->start_session();
                    return;
                }
                on_spotlight_item(item_id, topic_id);
            });
    connect(reminders, &SchedulerController::item_marked_read, this, [this](qint64 item_id) {
        if (m_review_controller)
            m_review_controller->set_item_done(item_id, true);
        if (m_items_panel)
            m_items_panel->set_item_done(item_id, true);
        if (m_topic_controller)
            m_topic_controller->refresh_topic_counts();
    });
}

void MainController::wire_reminder_control(RemindersPage* page) {
    connect(page, &RemindersPage::quiet_hours_changed, this,
            [this](const reminder_control::QuietHours& quiet) {
                if (m_scheduler_controller)
                    m_scheduler_controller->set_quiet_hours(quiet);
            });
    connect(page, &RemindersPage::pause_requested, this,
            [this](reminder_control::PauseLength length) {
                if (m_scheduler_controller)
                    m_scheduler_controller->pause_reminders(length);
            });
    connect(page, &RemindersPage::resume_requested, this, [this] {
        if (m_scheduler_controller)
            m_scheduler_controller->resume_reminders();
    });
}

void MainController::setup_tray() {
    if (m_tray || !TrayIcon::is_supported())
        return;
    m_tray = new TrayIcon(m_window);
    connect(m_tray, &TrayIcon::open_requested, this, &MainController::activate);
    connect(m_tray, &TrayIcon::pause_requested, this, [this](reminder_control::PauseLength length) {
        if (m_scheduler_controller)
            m_scheduler_controller->pause_reminders(length);
    });
    connect(m_tray, &TrayIcon::resume_requested, this, [this] {
        if (m_scheduler_controller)
            m_scheduler_controller->resume_reminders();
    });
    connect(m_tray, &TrayIcon::quit_requested, this, &MainController::on_tray_quit);
    // Closing the window now only hides it; the reminders keep running.
    m_window->set_tray_mode(true);
}

void MainController::on_tray_quit() {
    if (m_scheduler_controller)
        stop_reminders(false);
    if (m_window)
        m_window->quit_for_real();
    m_app->quit();
}

void MainController::stop_reminders(bool remove_reminders) {
    scheduler::Scheduler& scheduler = m_scheduler_controller->scheduler();
    try {
        notification::clear_all(scheduler);
    } catch (const std::exception& error) {
        qCWarning(LOG, "cancelling pending notifications failed: %s", error.what());
    }
    if (remove_reminders)
        reminder_scheduler::unschedule_reminders(scheduler);
    m_scheduler_controller->shutdown();
}

void MainController::check_for_update() {
    // check() maps every failure to no result. The website is no backend: asked even offline.
    data::service().query_store<std::optional<update_service::UpdateResult>>(
        this, false, [](LocalStore&) { return update_service::check(); },
        [this](const std::optional<update_service::UpdateResult>& result) {
            if (!result || !result->available || !m_window)
                return;
            m_window->show_update_banner(*result);
            m_window->app_bar()->set_update_available(true);
        });
}

void MainController::seed_starter_topic() {
    // Queued ahead of the workspace's first read, which then finds the starter topic.
    data::service().change(
        this,
        [] {
            const std::optional<User> user = auth::current_user();
            if (user)
                seed::seed_once(client::get_client(), user->id, seeds::DSA_SEED);
        },
        {},
        [](const data::Failure& failure) {
            // The starter topic is a courtesy; the program works without it.
            qCWarning(LOG, "seeding the starter topic failed: %s", qUtf8Printable(failure.message));
        });
}

void MainController::build_workspace() {
    MainWindow* window = m_window;
    const auto show_error = [window](const QString& message) { window->show_error(message); };
    m_items_panel = new ItemsPanel;
    m_topic_controller = std::make_unique<TopicController>(
        window->topic_list(), window->content_area(), m_items_panel, window, show_error);
    TopicController* topics = m_topic_controller.get();
    m_item_controller = std::make_unique<ItemController>(
        m_items_panel, -1, window, show_error, [topics] { topics->refresh_topic_counts(); });
    m_topic_controller->set_item_controller(m_item_controller.get());
    // After the topic controller: its first read of the workspace is what the reviews start from.
    m_review_controller = std::make_unique<ReviewController>(
        topics->home_view(), window->topic_list(), m_items_panel, window, show_error);
    ReviewController* reviews = m_review_controller.get();
    connect(m_item_controller.get(), &ItemController::item_done_changed, reviews,
            &ReviewController::set_item_done);
    connect(window, &MainWindow::review_requested, reviews, &ReviewController::start_session);
}

void MainController::drop_workspace() {
    m_review_controller.reset();
    // The item controller calls into the topic controller; it goes first.
    m_item_controller.reset();
    m_topic_controller.reset();
    if (m_items_panel) {
        m_window->content_area()->removeWidget(m_items_panel);
        m_items_panel->hide();
        // A card's handler may still be returning from the loop that ended the session.
        m_items_panel->deleteLater();
        m_items_panel.clear();
    }
    TopicListWidget* list = m_window->topic_list();
    list->set_topics({});
    list->refresh_notification_dots_by_topic({});
    list->set_reviews_due(0);
    // The next account gets its own probe and update check.
    if (UpdateBanner* banner = m_window->update_banner())
        banner->dismiss_button()->click();
    if (NotificationPermissionBanner* banner = m_window->notification_banner())
        banner->dismiss_button()->click();
}

void MainController::check_notification_permission() {
    data::service().query<std::optional<ReminderSettings>>(
        this, [] { return repository::get_reminder_settings(); },
        [this](const std::optional<ReminderSettings>& settings) {
            // The probe fires a real notification: only when reminders are on.
            if (!settings || !settings->enabled || !m_window)
                return;
            const notification::NotificationAvailability availability =
                notification::check_availability();
            if (availability != notification::NotificationAvailability::OK)
                m_window->show_notification_permission_banner(availability);
        });
}

void MainController::wire_app_bar() {
    // The window outlives sign-out: its connections are made once.
    if (m_app_bar_wired)
        return;
    m_app_bar_wired = true;
    connect(m_window->app_bar(), &AppBar::sign_out_requested, this, &MainController::on_sign_out);
    data::DataService& data = data::service();
    connect(&data, &data::DataService::status_changed, m_window->app_bar(), &AppBar::set_offline);
    // Back online: what could not be read at start (the reminder settings) is read now.
    connect(&data, &data::DataService::resynced, this, [this] {
        if (m_scheduler_controller)
            m_scheduler_controller->start_all();
    });
    connect(&data, &data::DataService::write_dropped, m_window,
            [window = m_window](const QString& title) {
                window->show_error(locale_service::tr(strings::OFFLINE_WRITE_DROPPED,
                                                      {{QStringLiteral("title"), title}}));
            });
    wire_settings();
    wire_workspace_requests();
}

void MainController::wire_workspace_requests() {
    // Always the current session's topic controller.
    connect(m_window->app_bar(), &AppBar::home_requested, this, [this] {
        if (m_topic_controller)
            m_topic_controller->show_home();
    });
    connect(m_window->app_bar(), &AppBar::tips_requested, this, &MainController::on_tips_requested);
    connect(m_window, &MainWindow::spotlight_requested, this, &MainController::open_spotlight);
    connect(m_window, &MainWindow::new_item_requested, this,
            &MainController::on_new_item_requested);
    connect(m_window->spotlight(), &SpotlightOverlay::topic_activated, this,
            &MainController::on_spotlight_topic);
    connect(m_window->spotlight(), &SpotlightOverlay::item_activated, this,
            &MainController::on_spotlight_item);
}

void MainController::open_spotlight() {
    const QList<Topic> topics = m_topic_controller ? m_topic_controller->topics() : QList<Topic>();
    QList<qint64> topic_ids;
    for (const Topic& topic : topics)
        if (topic.id)
            topic_ids.append(*topic.id);
    // The topics are loaded already: one read of their items.
    const auto show = [this, topics](const QList<RoadmapItem>& items) {
        if (m_window)
            m_window->spotlight()->show_spotlight(topics, items);
    };
    data::service().query<QList<RoadmapItem>>(
        this, [topic_ids] { return repository::get_items_of_topics(topic_ids); }, show,
        [show](const data::Failure& failure) {
            qCWarning(LOG, "reading the items for the search failed: %s",
                      qUtf8Printable(failure.message));
            show({});
        });
}

void MainController::on_new_item_requested() {
    if (!m_topic_controller || !m_items_panel)
        return;
    if (!m_topic_controller->selected_topic_id()) {
        m_window->show_error(locale_service::tr(strings::SHORTCUT_OPEN_TOPIC_FIRST));
        return;
    }
    // What the items panel's add button asks for.
    emit m_items_panel->add_item_requested();
}

void MainController::on_spotlight_topic(qint64 topic_id) {
    m_window->topic_list()->select_topic(topic_id);
}

void MainController::on_spotlight_item(qint64 item_id, qint64 topic_id) {
    m_window->topic_list()->select_topic(topic_id);
    if (m_item_controller)
        m_item_controller->open_item(item_id);
}

void MainController::on_tips_requested() {
    // The kept dismissals: the tip banner's refresh brought them up to date.
    data::service().query_store<QSet<QString>>(
        this, false,
        [](const LocalStore& store) { return workspace_cache::cached_dismissed_tips(store); },
        [this](const QSet<QString>& dismissed) { show_tips(dismissed); });
}

void MainController::show_tips(const QSet<QString>& dismissed) {
    if (!m_window || !m_window->isVisible())
        return;
    TipsDialog dialog(dismissed, m_window);
    dialog.exec();
}

void MainController::end_session() {
    ++m_session;
    data::service().end_session();
    if (m_scheduler_controller) {
        stop_reminders(true);
        m_scheduler_controller.reset();
    }
    if (m_window)
        drop_workspace();
    if (m_tray) {
        const QSignalBlocker quiet(m_tray->pause_action());
        m_tray->pause_action()->setChecked(false);
    }
}

bool MainController::confirm_discarding_unsent() {
    const int waiting = data::service().waiting();
    if (waiting == 0)
        return true;
    QMessageBox box(m_window);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(locale_service::tr(strings::MENU_SIGN_OUT));
    box.setText(locale_service::tr(strings::OFFLINE_SIGN_OUT_UNSENT,
                                   {{QStringLiteral("count"), QString::number(waiting)}}));
    QPushButton* leave =
        box.addButton(locale_service::tr(strings::MENU_SIGN_OUT), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == leave;
}

void MainController::on_sign_out() {
    // Signing out deletes the account's store: changes not yet sent would be lost unasked.
    if (!confirm_discarding_unsent())
        return;
    end_session();
    data::service().close_account(true);
    // The sign-in comes once the session has ended here, so that a quick new sign-in cannot be
    // ended by this one.
    data::service().change(
        this, [] { auth::sign_out(); }, [this] { sign_in_again(); },
        [this](const data::Failure& failure) {
            qCWarning(LOG, "signing out with the service failed: %s",
                      qUtf8Printable(failure.message));
            sign_in_again();
        });
}

void MainController::sign_in_again() {
    KeepRunning keep_running;
    m_window->hide();
    if (!show_login()) {
        m_app->exit(0);
        return;
    }
    post_auth_setup();
    m_window->show();
    emit window_shown(m_window);
}

void MainController::close_workspace_dialogs() {
    // Open menus first: a card's menu runs its own loop inside the card.
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    // Innermost first, so each one's loop ends before the one it was opened from.
    QList<QDialog*> dialogs = m_window->findChildren<QDialog*>();
    std::reverse(dialogs.begin(), dialogs.end());
    for (QDialog* dialog : std::as_const(dialogs))
        if (dialog->isVisible())
            dialog->reject();
}

void MainController::on_session_refused() {
    // Only a running session ends here; a refusal during a restore or a sign-in is theirs.
    if (!m_scheduler_controller || m_refusal_pending)
        return;
    // What is read for this session from now on is dropped.
    ++m_session;
    m_refusal_pending = true;
    if (m_window)
        close_workspace_dialogs();
    end_refused_session();
}

void MainController::end_refused_session() {
    // The closed dialogs' loops end once control returns to them; the workspace they were
    // opened from goes only when none of them is left on the stack.
    if (QThread::currentThread()->loopLevel() > 1) {
        QTimer::singleShot(OUTER_LOOP_RETRY_MS, this, &MainController::end_refused_session);
        return;
    }
    m_refusal_pending = false;
    if (!m_scheduler_controller)
        return;
    end_session();
    if (m_window->isVisible()) {
        sign_in_again();
        return;
    }
    // Running in the tray: no reminder can come any more, so say so now.
    m_sign_in_needed = true;
    notification::send_notification(locale_service::tr(strings::APP_NAME),
                                    locale_service::tr(strings::AUTH_SIGNIN_SUBHEADING));
}

void MainController::wire_settings() {
    AppBar* bar = m_window->app_bar();
    connect(bar, &AppBar::settings_requested, this, [this] { on_settings_requested(false); });
    connect(bar, &AppBar::update_button_clicked, this, [this] { on_settings_requested(true); });
    connect(m_window, &MainWindow::settings_requested, this,
            [this] { on_settings_requested(false); });
}

void MainController::on_settings_requested(bool open_updates) {
    // One dialog at a time: a second click while the data loads would open a second one.
    if (m_settings_pending)
        return;
    m_settings_pending = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto* worker = new SettingsDataWorker;
    m_settings_data_worker = worker;
    const quint64 session = m_session;
    connect(worker, &SettingsDataWorker::succeeded, this,
            [this, open_updates, session](const std::optional<ReminderSettings>& settings,
                                          const std::optional<User>& user) {
                show_settings_dialog(open_updates, session, settings, user);
            });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Not owned by the window: quitting waits for it instead of destroying it mid-read.
    app::outlive_owner(worker);
    worker->start();
}

void MainController::show_settings_dialog(bool open_updates, quint64 session,
                                          const std::optional<ReminderSettings>& settings,
                                          const std::optional<User>& user) {
    QApplication::restoreOverrideCursor();
    if (session != m_session || !m_window || !m_window->isVisible()) {
        m_settings_pending = false;
        return;
    }
    SettingsDialog dialog(open_updates ? SettingsDialog::SECTION_UPDATES
                                       : SettingsDialog::SECTION_APPEARANCE,
                          user ? user->last_sync_at : std::nullopt,
                          user ? user->last_sync_device : std::nullopt, settings, m_window);
    wire_reminder_control(dialog.reminders_page());
    connect(&dialog, &SettingsDialog::reminder_settings_saved, this,
            [this, &dialog](bool enabled, const QString& start_time, const QString& end_time,
                            int count, int days_of_week, const std::optional<QString>& start_date,
                            const std::optional<QString>& end_date) {
                on_reminder_settings_saved(&dialog, enabled, start_time, end_time, count,
                                           days_of_week, start_date, end_date);
            });
    emit settings_dialog_shown(&dialog);
    dialog.exec();
    m_settings_pending = false;
    // The daily review cap may have changed.
    if (m_review_controller)
        m_review_controller->show_counts();
    refresh_reminders_after_settings();
}

void MainController::on_reminder_settings_saved(SettingsDialog* dialog, bool enabled,
                                                const QString& start_time, const QString& end_time,
                                                int count, int days_of_week,
                                                const std::optional<QString>& start_date,
                                                const std::optional<QString>& end_date) {
    QPointer<SettingsDialog> shown(dialog);
    if (!m_scheduler_controller) {
        dialog->set_reminders_save_result(false);
        return;
    }
    // The controller reports a failure through the error toast as well.
    m_scheduler_controller->update_reminder_settings(
        enabled, start_time, end_time, count, days_of_week, start_date, end_date, [shown](bool ok) {
            if (shown)
                shown->set_reminders_save_result(ok);
        });
}

void MainController::refresh_reminders_after_settings() {
    if (!m_scheduler_controller)
        return;
    auto* worker = new SettingsCloseRefreshWorker;
    m_settings_close_worker = worker;
    const quint64 session = m_session;
    connect(worker, &SettingsCloseRefreshWorker::succeeded, this,
            [this, session](const ReminderSettings& settings) {
                // Signed out meanwhile: the old account's jobs stay removed.
                if (session != m_session || !m_scheduler_controller)
                    return;
                try {
                    reminder_scheduler::schedule_reminders(settings,
                                                           m_scheduler_controller->scheduler());
                } catch (const std::exception& error) {
                    qCDebug(LOG, "reminders not refreshed: %s", error.what());
                }
            });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    app::outlive_owner(worker);
    worker->start();
}
