#pragma once

#include <QObject>
#include <QPointer>

class LoginDialog;
class MainWindow;
class QApplication;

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

    MainWindow* window() const { return m_window; }

signals:
    // A sign-in dialog is open and waiting (tests and the end-to-end hook drive it).
    void login_dialog_shown(LoginDialog* dialog);
    // The window was shown after a completed setup.
    void window_shown(MainWindow* window);

private:
    bool authenticate();
    bool show_login();
    void post_auth_setup();
    void seed_starter_topic();
    void load_topics();
    void check_notification_permission();
    void wire_app_bar();
    void check_for_update();
    void on_sign_out();

    QApplication* m_app;
    MainWindow* m_window = nullptr;
    bool m_app_bar_wired = false;
    QPointer<LoginDialog> m_login_dialog;
};
