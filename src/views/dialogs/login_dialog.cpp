/*
 * Runs the sign-in dialog and the thread that talks to the service for it. A click starts a
 * SignInWorker, whose signals bring the user or an error text back to the UI thread. After a
 * success the worker blocks until the dialog answers with keep() or cancel(), and on cancel() it
 * signs out again. The worker is a child of the dialog, so the dialog hands it to
 * app::outlive_owner and clears m_worker before it lets go of it. A registration made from here
 * counts as a login too and closes the dialog in the same way.
 */
#include "views/dialogs/login_dialog.h"

#include "app.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "strings.h"
#include "views/components.h"
#include "views/dialogs/register_dialog.h"
#include "views/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QVBoxLayout>

#include <exception>

namespace {

Q_LOGGING_CATEGORY(LOG, "quillmark.login_dialog")

constexpr int DIALOG_WIDTH = 440;

} // namespace

// The thread object holds its own email and password, so run() does not touch the dialog's fields.
SignInWorker::SignInWorker(const QString& email, const QString& password, QObject* parent)
    : QThread(parent), m_email(email), m_password(password) {}

void SignInWorker::keep() {
    decide(Verdict::Keep);
}

void SignInWorker::cancel() {
    decide(Verdict::Cancel);
}

// The verdict may come before run() waits for it. If cancel() is called while auth::sign_in is
// still busy, the verdict is stored under the lock, and the later wait finds its condition true
// and returns at once.
void SignInWorker::decide(Verdict verdict) {
    std::lock_guard lock(m_mutex);
    if (m_verdict == Verdict::Pending)
        m_verdict = verdict;
    m_decided.notify_all();
}

// A failed sign-in made no session, so that path returns without waiting for a verdict.
void SignInWorker::run() {
    try {
        const User user = auth::sign_in(m_email, m_password);
        emit succeeded(user);
    } catch (const std::exception& error) {
        emit failed(QString::fromUtf8(error.what()));
        return;
    }
    std::unique_lock lock(m_mutex);
    // The wait has no time limit, so a worker that succeeded must get a verdict or its thread does
    // not end: on_sign_in_succeeded() gives Keep, abandon_worker() gives Cancel.
    m_decided.wait(lock, [this] { return m_verdict != Verdict::Pending; });
    if (m_verdict == Verdict::Keep)
        return;
    // Unlocked first, so that a call of keep() or cancel() on the UI thread does not block while
    // the service answers.
    lock.unlock();
    try {
        // Errors are caught and logged here because an exception that leaves run() would end the
        // process.
        auth::sign_out();
    } catch (const std::exception& error) {
        qCWarning(LOG, "ending the cancelled sign-in with the service failed: %s", error.what());
    }
}

LoginDialog::LoginDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AuthDialog"));
    setModal(true);
    setFixedWidth(DIALOG_WIDTH);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(32, 32, 32, 32);
    auth_dialog::add_header(this, layout, &m_heading, &m_subheading);

    m_email = auth_dialog::make_field(this);
    layout->addWidget(m_email);
    layout->addSpacing(12);
    m_password = auth_dialog::make_field(this);
    m_password->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_password);
    layout->addSpacing(8);
    m_error = auth_dialog::make_error_line(this);
    layout->addWidget(m_error);
    layout->addSpacing(8);
    m_divider = new QWidget(this);
    m_divider->setObjectName(QStringLiteral("AuthDivider"));
    // Makes the plain widget paint the background that the style sheet sets for #AuthDivider.
    m_divider->setAttribute(Qt::WA_StyledBackground);
    m_divider->setFixedHeight(1);
    layout->addWidget(m_divider);
    layout->addSpacing(8);
    m_sign_in = new Md3FilledButton(QString(), this);
    m_sign_in->setDefault(true);
    layout->addWidget(m_sign_in);
    layout->addSpacing(4);
    m_create_account = new Md3TextButton(QString(), this);
    // Push buttons in a dialog are auto-default, so with the focus here this one would take Return
    // over from the sign-in button.
    m_create_account->setAutoDefault(false);
    layout->addWidget(m_create_account);

    connect(m_sign_in, &QPushButton::clicked, this, &LoginDialog::on_sign_in_clicked);
    connect(m_create_account, &QPushButton::clicked, this, &LoginDialog::open_register_dialog);

    // The two signals report later changes, so the first colors and texts are set by these direct
    // calls.
    restyle(theme::is_dark());
    retranslate_ui();
    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this, &LoginDialog::restyle);
    connect(locale_service::locale_changed(), &locale_service::LocaleSignal::changed, this,
            &LoginDialog::retranslate_ui);
}

// Covers a dialog destroyed without passing through done(). The child widgets still exist at this
// point, so abandon_worker() can use the button.
LoginDialog::~LoginDialog() {
    abandon_worker();
}

// Accept and reject, and with it Escape and the window's close button, all end here. After a
// successful sign-in the worker has already had its verdict and been released.
void LoginDialog::done(int result) {
    if (result != QDialog::Accepted)
        abandon_worker();
    QDialog::done(result);
}

void LoginDialog::abandon_worker() {
    // Destroying a running thread would abort the process; the worker deletes itself once
    // finished, and its result is no longer wanted.
    if (!m_worker)
        return;
    // Cuts the connections to the dialog alone; the one from finished to the worker's own
    // deleteLater stays.
    m_worker->disconnect(this);
    m_worker->cancel();
    app::outlive_owner(m_worker);
    m_worker = nullptr;
    m_sign_in->set_loading(false);
}

// The loading state doubles as the lock for one sign-in at a time, since a second worker would
// overwrite m_worker. The email is trimmed, but the password is taken as typed because spaces may
// belong to it.
void LoginDialog::on_sign_in_clicked() {
    if (m_sign_in->is_loading())
        return;
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    m_error->hide();
    m_sign_in->set_loading(true);

    auto* worker = new SignInWorker(email, password, this);
    m_worker = worker;
    connect(worker, &SignInWorker::succeeded, this, &LoginDialog::on_sign_in_succeeded);
    connect(worker, &SignInWorker::failed, this, &LoginDialog::on_sign_in_failed);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void LoginDialog::release_worker() {
    // The thread is still winding down when its result arrives, and the dialog is usually
    // destroyed right after: it must not take the running thread with it.
    if (m_worker) {
        m_worker->disconnect(this);
        app::outlive_owner(m_worker);
    }
    m_worker = nullptr;
}

// keep() has to come before release_worker(), which clears m_worker; without a verdict the thread
// would go on waiting.
void LoginDialog::on_sign_in_succeeded(const User& user) {
    if (m_worker)
        m_worker->keep();
    release_worker();
    m_sign_in->set_loading(false);
    emit login_succeeded(user);
    accept();
}

// Needs no verdict, because run() returns right after it emits failed.
void LoginDialog::on_sign_in_failed(const QString& message) {
    release_worker();
    m_sign_in->set_loading(false);
    show_error(message);
}

// exec() runs until the inner dialog closes, and the lambda fills the two locals meanwhile. The
// login is reported after that, so its receivers do not run inside the inner dialog's loop. If no
// account was made, this dialog stays open.
void LoginDialog::open_register_dialog() {
    RegisterDialog dialog(this);
    bool registered = false;
    User registered_user;
    connect(&dialog, &RegisterDialog::register_succeeded, this, [&](const User& user) {
        registered = true;
        registered_user = user;
    });
    dialog.exec();
    if (registered) {
        emit login_succeeded(registered_user);
        accept();
    }
}

void LoginDialog::show_error(const QString& message) {
    m_error->show_message(message);
}

void LoginDialog::restyle(bool is_dark) {
    setStyleSheet(auth_dialog::style_sheet(theme::colors_for(is_dark)));
}

// The widgets are created without text and get it here, both at the start and after a language
// change, so a new text belongs here as well.
void LoginDialog::retranslate_ui() {
    setWindowTitle(locale_service::tr(strings::AUTH_SIGNIN_ACTION));
    m_heading->setText(locale_service::tr(strings::AUTH_SIGNIN_HEADING));
    m_subheading->setText(locale_service::tr(strings::AUTH_SIGNIN_SUBHEADING));
    auth_dialog::set_field_hint(m_email, locale_service::tr(strings::AUTH_EMAIL_PLACEHOLDER));
    auth_dialog::set_field_hint(m_password, locale_service::tr(strings::AUTH_PASSWORD_PLACEHOLDER));
    m_sign_in->setText(locale_service::tr(strings::AUTH_SIGNIN_ACTION));
    m_create_account->setText(locale_service::tr(strings::AUTH_CREATE_ACCOUNT_LINK));
}
