#pragma once

#include "controllers/settings_workers.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class ItemController;
class ItemsPanel;
class LoginDialog;
class MainWindow;
class QApplication;
class ReviewController;
class SchedulerController;
class RemindersPage;
class SettingsDialog;
class TopicController;
class TrayIcon;

// Owns the session of use: gates on sign-in, builds the window and what serves it, starts
// the reminders, and answers the app bar's and the tray's requests, quit and sign-out.
class MainController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainController)

public:
    explicit MainController(QApplication* app, QObject* parent = nullptr);
    ~MainController() override;

    // Signs in (or restores the session), sets up and runs the event loop; the exit code.
    // Without a sign-in it returns 0 at once and no window is ever shown.
    int run();

    // Shows, raises and activates the window, or the sign-in dialog while there is no window
    // yet; what a click on the tray icon and a second start of the program do.
    void activate();

    // The tray's handlers: pause or resume the reminders, quit.
    void on_tray_quit();

    MainWindow* window() const { return m_window; }
    TrayIcon* tray() const { return m_tray; }
    SchedulerController* scheduler_controller() const { return m_scheduler_controller.get(); }
    // The settings workers while they run.
    SettingsDataWorker* settings_data_worker() const { return m_settings_data_worker; }
    SettingsCloseRefreshWorker* settings_close_worker() const { return m_settings_close_worker; }
    TopicController* topic_controller() const { return m_topic_controller.get(); }
    ItemController* item_controller() const { return m_item_controller.get(); }
    ReviewController* review_controller() const { return m_review_controller.get(); }
    ItemsPanel* items_panel() const;

signals:
    // A sign-in dialog is open and waiting (tests and the end-to-end hook drive it).
    void login_dialog_shown(LoginDialog* dialog);
    // The window was shown after a completed setup.
    void window_shown(MainWindow* window);
    // A settings dialog is about to run (tests and the end-to-end hook drive it).
    void settings_dialog_shown(SettingsDialog* dialog);

private:
    bool authenticate();
    bool show_login();
    void post_auth_setup();
    void seed_starter_topic();
    // A new items panel and the topic and item controllers over it, for this session.
    void build_workspace();
    // Drops the session's controllers and takes their pages out of the content stack, and
    // clears what the window still shows of the account: rows, dots, banners.
    void drop_workspace();
    // The app bar's home and tips requests; connected once per window.
    void wire_workspace_requests();
    void on_tips_requested();
    void show_tips(const QSet<QString>& dismissed);
    // The search overlay over the loaded topics and all their items (none when they cannot be
    // read); a chosen topic is selected in the sidebar, a chosen item's topic too, and then the
    // item opens in its reader.
    void open_spotlight();
    // Ctrl+Shift+N or Insert: the add-item flow of the open topic, or a hint to open one.
    void on_new_item_requested();
    void on_spotlight_topic(qint64 topic_id);
    void on_spotlight_item(qint64 item_id, qint64 topic_id);
    void check_notification_permission();
    void wire_app_bar();
    void check_for_update();
    void setup_tray();
    // Open and Mark as Read, chosen on a reminder notification.
    void wire_reminder_answers();
    // Quiet hours and the pause, from the settings' reminders page.
    void wire_reminder_control(RemindersPage* page);
    // Cancels the session's notifications and stops its jobs; `remove_reminders` also removes
    // the reminder jobs, so none of this account survives into the next session.
    void stop_reminders(bool remove_reminders);
    // Asks before changes not yet sent to the backend are deleted; true to go on.
    bool confirm_discarding_unsent();
    void on_sign_out();
    // Stops the session's reminders and drops its controllers; the tray's pause entry starts
    // over unchecked, as the scheduler of the next session does.
    void end_session();
    // Hides the window, asks for a sign-in and sets up again, or ends the program.
    void sign_in_again();
    // The service refused to renew the session while the program ran: every dialog and menu
    // of the workspace closes at once, and the session ends once their loops have returned.
    void on_session_refused();
    void end_refused_session();
    void close_workspace_dialogs();
    // Workers still running in the window (an update being installed) outlive it.
    void release_window_workers();

    // Settings: the gear and the update indicator open the dialog once its data is read off the
    // UI thread; requests while one is pending or open are ignored.
    void wire_settings();
    void on_settings_requested(bool open_updates);
    void show_settings_dialog(bool open_updates, quint64 session,
                              const std::optional<ReminderSettings>& settings,
                              const std::optional<User>& user);
    void on_reminder_settings_saved(SettingsDialog* dialog, bool enabled, const QString& start_time,
                                    const QString& end_time, int count, int days_of_week,
                                    const std::optional<QString>& start_date,
                                    const std::optional<QString>& end_date);
    // Re-registers the reminder jobs from the stored settings once the dialog has closed; the
    // result is dropped when the session it was read for has ended.
    void refresh_reminders_after_settings();

    QApplication* m_app;
    MainWindow* m_window = nullptr;
    TrayIcon* m_tray = nullptr;
    std::unique_ptr<SchedulerController> m_scheduler_controller;
    std::unique_ptr<TopicController> m_topic_controller;
    std::unique_ptr<ItemController> m_item_controller;
    std::unique_ptr<ReviewController> m_review_controller;
    QPointer<ItemsPanel> m_items_panel;
    bool m_app_bar_wired = false;
    QPointer<LoginDialog> m_login_dialog;
    // The session ended while the window was hidden: opening it asks for a sign-in first.
    bool m_sign_in_needed = false;
    // The account of a session kept through an outage at start: its store opens without it.
    QString m_offline_user;
    // Bumped whenever a session ends, so results read for an earlier one are dropped.
    quint64 m_session = 0;
    // A refusal waits for the dialogs' loops to return before it ends the session.
    bool m_refusal_pending = false;
    static constexpr int OUTER_LOOP_RETRY_MS = 10;
    bool m_settings_pending = false;
    QPointer<SettingsDataWorker> m_settings_data_worker;
    QPointer<SettingsCloseRefreshWorker> m_settings_close_worker;
};
