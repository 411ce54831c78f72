#pragma once

#include "models/user.h"

#include <QDialog>
#include <QPointer>
#include <QThread>

class Md3FilledButton;
class Md3TextButton;
class QLabel;
class QLineEdit;

// Signs in off the UI thread and reports the user or the error's text.
class SignInWorker final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SignInWorker)

public:
    SignInWorker(const QString& email, const QString& password, QObject* parent = nullptr);

signals:
    void succeeded(const User& user);
    void failed(const QString& message);

protected:
    void run() override;

private:
    QString m_email;
    QString m_password;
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

private:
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
    QLabel* m_error;
    QWidget* m_divider;
    Md3FilledButton* m_sign_in;
    Md3TextButton* m_create_account;
    QPointer<SignInWorker> m_worker;
};
