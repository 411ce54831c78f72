/*
 * Drives the sign-in dialog, and the registration dialog it opens, against the two back ends held
 * by one AuthBackends object: open() signs a new account in at once, confirming() leaves it
 * pending. One known account is created before the first case and shared by the sign-in cases.
 * Each case starts with the client settings pointed at open() and ends signed out. Sign-in runs on
 * a worker thread, so the cases click and then spin the event loop with the QTRY macros until the
 * error line or login_succeeded shows up.
 */
#include "views/dialogs/login_dialog.h"

#include "app.h"
#include "db/client.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "strings.h"
#include "support/alert_recorder.h"
#include "support/auth_dialog_support.h"
#include "support/data_thread.h"
#include "views/components.h"
#include "views/dialogs/register_dialog.h"
#include "views/theme.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Fills and submits the registration dialog that `login` opens, once it is open, and
// reports whether both dialogs were still open afterwards; then closes the registration
// dialog if it is still there.
void register_when_open(LoginDialog* login, const QString& email, bool* both_open) {
    // The click that opens the registration dialog returns only after that dialog has closed, so
    // this has to be queued before the click. The zero timer then fires inside the dialog's own
    // event loop. A QVERIFY that fails in here leaves just the lambda, and *both_open keeps the
    // value the caller gave it.
    QTimer::singleShot(0, login, [login, email, both_open] {
        auto* dialog = login->findChild<RegisterDialog*>();
        QVERIFY(dialog);
        dialog->name_field()->setText("Reg User");
        dialog->email_field()->setText(email);
        dialog->password_field()->setText("secret1");
        dialog->agree_box()->setChecked(true);
        dialog->create_button()->click();
        // The account is created on the data thread.
        QVERIFY(settle_data());
        *both_open = dialog->isVisible() && login->isVisible();
        // With a pending account nothing else closes the dialog, and the caller's click would not
        // return.
        if (dialog->isVisible())
            dialog->reject();
    });
}

} // namespace

// Holds the back ends for the whole run; the private slots are the cases, run by Qt Test in the
// order of their declaration.
class TestLoginDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        m_backends = std::make_unique<AuthBackends>();
        QVERIFY2(m_backends->ok(), qPrintable(m_backends->error()));

        client::override_settings_for_tests(m_backends->open().url(),
                                            m_backends->open().anon_key());
        QVERIFY(auth::sign_up("known@example.com", "right-password", "Known"));
        // The cases must start signed out, whatever session the sign-up left behind.
        auth::sign_out();
    }

    void init() {
        // Some cases blank the settings or switch to confirming(). They are put back here and not
        // at the end of those cases, because a failed check returns early and would skip it.
        client::override_settings_for_tests(m_backends->open().url(),
                                            m_backends->open().anon_key());
    }

    void cleanup() {
        // A case may end signed out or with settings that reach no back end; an exception from
        // signing out then must not count against it.
        try {
            auth::sign_out();
        } catch (const std::exception&) {
        }
    }

    void layout_and_texts() {
        LoginDialog dialog;
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.width(), 440);
        QCOMPARE(dialog.windowTitle(), locale_service::tr(strings::AUTH_SIGNIN_ACTION));
        QCOMPARE(dialog.email_field()->height(), 44);
        QCOMPARE(dialog.password_field()->echoMode(), QLineEdit::Password);
        // The dialog has not been shown, so isVisible() would be false for every child; isHidden()
        // tells whether the label itself is hidden.
        QVERIFY(dialog.error_label()->isHidden());
        QCOMPARE(dialog.create_account_link()->text(),
                 locale_service::tr(strings::AUTH_CREATE_ACCOUNT_LINK));
    }

    void wrong_password_keeps_the_dialog_usable() {
        LoginDialog dialog;
        dialog.show();
        dialog.email_field()->setText("known@example.com");
        dialog.password_field()->setText("wrong-password");
        QSignalSpy succeeded(&dialog, &LoginDialog::login_succeeded);
        AlertRecorder alerts;
        dialog.sign_in_button()->click();
        // Read before any event is processed: the button has to be busy and disabled within the
        // click itself, which rules out a second click during the attempt.
        QVERIFY(dialog.sign_in_button()->is_loading());
        QVERIFY(!dialog.sign_in_button()->isEnabled());
        // Spins the event loop, which the worker's answer needs in order to reach the dialog.
        QTRY_VERIFY(dialog.error_label()->isVisible());
        QCOMPARE(dialog.error_label()->text(), QString("Invalid login credentials"));
        // The list comparison also proves that the message was announced once and not repeated.
        QCOMPARE(alerts.spoken(), QStringList{"Invalid login credentials"});
        QVERIFY(dialog.sign_in_button()->isEnabled());
        QVERIFY(!dialog.sign_in_button()->is_loading());
        QCOMPARE(dialog.password_field()->text(), QString("wrong-password"));
        QCOMPARE(dialog.email_field()->text(), QString("known@example.com"));
        QCOMPARE(succeeded.count(), 0);
        QVERIFY(dialog.isVisible());

        // A second attempt with the right password goes through; the error line goes away.
        // Its thread is still winding down when the dialog hears of the success, and the
        // dialog is usually destroyed right after: by then it must no longer own the thread.
        qsizetype owned_workers = -1;
        // The count is taken while the signal is being emitted. It starts at -1, so a slot that
        // never ran cannot pass for zero owned workers.
        connect(&dialog, &LoginDialog::login_succeeded, this,
                [&] { owned_workers = dialog.findChildren<SignInWorker*>().size(); });
        dialog.password_field()->setText("right-password");
        dialog.sign_in_button()->click();
        // Hidden by the click itself, before any answer has come.
        QVERIFY(dialog.error_label()->isHidden());
        QTRY_COMPARE(succeeded.count(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(owned_workers, 0);
    }

    void e_mail_is_trimmed() {
        LoginDialog dialog;
        dialog.show();
        dialog.email_field()->setText("  known@example.com \t");
        dialog.password_field()->setText("right-password");
        QSignalSpy succeeded(&dialog, &LoginDialog::login_succeeded);
        dialog.sign_in_button()->click();
        QTRY_COMPARE(succeeded.count(), 1);
        // The account exists under the bare address, and the signal's first argument is the
        // signed-in User; spaces and the tab are gone from both.
        QCOMPARE(succeeded.first().at(0).value<User>().email, QString("known@example.com"));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(auth::current_user().has_value());
    }

    void password_is_taken_as_typed() {
        LoginDialog dialog;
        dialog.show();
        dialog.email_field()->setText("known@example.com");
        // One leading space makes this a different password. If the dialog trimmed it, the sign-in
        // would succeed and no error line would appear.
        dialog.password_field()->setText(" right-password");
        dialog.sign_in_button()->click();
        QTRY_VERIFY(dialog.error_label()->isVisible());
        // A QDialog's result is Rejected until something accepts it, so this shows that the dialog
        // was not accepted.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void missing_configuration_is_shown_as_is() {
        client::override_settings_for_tests(QString(), QString());
        LoginDialog dialog;
        dialog.show();
        dialog.email_field()->setText("known@example.com");
        dialog.password_field()->setText("right-password");
        dialog.sign_in_button()->click();
        QTRY_VERIFY(dialog.error_label()->isVisible());
        QCOMPARE(dialog.error_label()->text(), QString("SUPABASE_URL not set"));
    }

    void registration_closes_both_dialogs() {
        LoginDialog dialog;
        dialog.show();
        QSignalSpy succeeded(&dialog, &LoginDialog::login_succeeded);
        // Starts at the outcome the case must not end with, so a helper that never got to its last
        // step fails the case.
        bool both_open = true;
        register_when_open(&dialog, "new.user@example.com", &both_open);
        dialog.create_account_link()->click();
        QVERIFY(!both_open);
        QCOMPARE(succeeded.count(), 1);
        QCOMPARE(succeeded.first().at(0).value<User>().email, QString("new.user@example.com"));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void confirmation_pending_keeps_both_dialogs_open() {
        // On this back end a sign-up gives no session yet, so there is no user to report and both
        // dialogs have to wait.
        client::override_settings_for_tests(m_backends->confirming().url(),
                                            m_backends->confirming().anon_key());
        LoginDialog dialog;
        dialog.show();
        QSignalSpy succeeded(&dialog, &LoginDialog::login_succeeded);
        bool both_open = false;
        register_when_open(&dialog, "pending@example.com", &both_open);
        dialog.create_account_link()->click();
        QVERIFY(both_open);
        QCOMPARE(succeeded.count(), 0);
        QVERIFY(dialog.isVisible());
    }

    void escape_rejects() {
        LoginDialog dialog;
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
    }

    void closing_while_signing_in_is_safe() {
        auto* dialog = new LoginDialog;
        dialog->show();
        dialog->email_field()->setText("known@example.com");
        dialog->password_field()->setText("right-password");
        dialog->sign_in_button()->click();
        // A QPointer turns null when its object is destroyed, so the worker can be followed after
        // the dialog is gone.
        QPointer<SignInWorker> worker = dialog->worker();
        QVERIFY(worker);
        // Destroying a QThread that still runs aborts the process, so the worker has to outlive
        // the dialog and be deleted later.
        delete dialog;
        QTRY_VERIFY(!worker);
    }

    // Escape while the sign-in runs: the attempt leaves no session and no session file, and
    // the process can wait for the worker before it tears its globals down.
    void cancelled_sign_in_leaves_no_session() {
        LoginDialog dialog;
        dialog.show();
        dialog.email_field()->setText("known@example.com");
        dialog.password_field()->setText("right-password");
        dialog.sign_in_button()->click();
        QPointer<SignInWorker> worker = dialog.worker();
        QVERIFY(worker);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(app::wait_for_orphans(std::chrono::seconds(30)));
        // The thread has ended but its object is still there: the deletion needs the event loop,
        // which the next line runs.
        QVERIFY(worker && worker->isFinished());
        QTRY_VERIFY(!worker);
        QVERIFY(!QFile::exists(auth::session_file_path()));
        QVERIFY(!client::get_client().get_session());
    }

    void theme_switch_recolours_fields_and_error_line() {
        // With blank settings an error line appears without any back end answering, and this case
        // needs one on screen to read its colour.
        client::override_settings_for_tests(QString(), QString());
        LoginDialog dialog;
        dialog.show();
        dialog.sign_in_button()->click();
        QTRY_VERIFY(dialog.error_label()->isVisible());
        const auto light = theme::colors_for(false);
        const auto dark = theme::colors_for(true);
        QCOMPARE(background_of(dialog.email_field()),
                 theme::to_color(light["surface_container_highest"]));
        // The signal is emitted by hand, so the colours are read from widgets that exist already
        // and must restyle themselves.
        emit theme::theme_changed()->changed(true);
        QCOMPARE(background_of(dialog.email_field()),
                 theme::to_color(dark["surface_container_highest"]));
        QCOMPARE(background_of(dialog.error_label()), theme::to_color(dark["error"]));
        emit theme::theme_changed()->changed(false);
    }

private:
    std::unique_ptr<AuthBackends> m_backends;
};

// The test class is declared in a .cpp file, so its generated meta-object code is included right
// here.
QTEST_MAIN(TestLoginDialog)
#include "test_login_dialog.moc"
