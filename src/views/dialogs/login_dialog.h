#pragma once

#include "models/user.h"
#include "views/components.h"

#include <QDialog>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <mutex>

class Md3FilledButton;
class Md3TextButton;
class QLabel;
class QLineEdit;

// Signs in off the UI thread and reports the user or the error's text. After a success it
// waits for the dialog's verdict: kept, or cancelled because the dialog was closed first, in
// which case it ends the session it made, so a cancelled sign-in leaves no session and no
// session file behind.
class SignInWorker final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SignInWorker)

public:
    SignInWorker(const QString& email, const QString& password, QObject* parent = nullptr);

    // The first verdict counts; both may be called from any thread.
    void keep();
    void cancel();

signals:
    void succeeded(const User& user);
    void failed(const QString& message);

protected:
    void run() override;

private:
    enum class Verdict { Pending, Keep, Cancel };
    void decide(Verdict verdict);

    QString m_email;
    QString m_password;
    std::mutex m_mutex;
    std::condition_variable m_decided;
    Verdict m_verdict = Verdict::Pending;
};

// The modal sign-in dialog; accepted only after a successful sign-in or registration.
class LoginDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginDialog)

public:
    explicit LoginDialog(QWidget* parent = nullptr);
    ~LoginDialog() override;

    QLineEdit* email_field() const { return m_email; }
    QLineEdit* password_field() const { return m_password; }
    QLabel* error_label() const { return m_error; }
    Md3FilledButton* sign_in_button() const { return m_sign_in; }
    Md3TextButton* create_account_link() const { return m_create_account; }
    // The running sign-in, if any.
    SignInWorker* worker() const { return m_worker; }

signals:
    void login_succeeded(const User& user);

protected:
    void done(int result) override;

private:
    // Lets a running sign-in finish on its own, cancelled, and the process wait for it.
    void release_worker();
    void abandon_worker();
    void on_sign_in_clicked();
    void on_sign_in_succeeded(const User& user);
    void on_sign_in_failed(const QString& message);
    void open_register_dialog();
    void show_error(const QString& message);
    void restyle(bool is_dark);
    void retranslate_ui();

    QLabel* m_heading;
    QLabel* m_subheading;
    QLineEdit* m_email;
    QLineEdit* m_password;
    ErrorLine* m_error;
    QWidget* m_divider;
    Md3FilledButton* m_sign_in;
    Md3TextButton* m_create_account;
    QPointer<SignInWorker> m_worker;
};
