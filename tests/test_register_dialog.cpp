/*
 * Drives RegisterDialog as a user would, by filling its fields and clicking its buttons, against
 * backends that are started once for the whole class. Before each test the client is pointed at
 * the open backend and the theme is set to light; tests that need a confirming backend or no
 * configuration override that themselves. After a click on the create button, tests that depend on
 * the outcome wait with settle_data() before they read the label, the signal spy or the dialog
 * result.
 */
#include "views/dialogs/register_dialog.h"

#include "db/client.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "strings.h"
#include "support/alert_recorder.h"
#include "support/data_thread.h"
#include "support/auth_dialog_support.h"
#include "views/components.h"
#include "views/theme.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <memory>

// Receives the addresses the dialog hands to the desktop's browser.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // Must stay a slot with this signature, because QDesktopServices calls the handler by its name
    // through the meta-object system.
    void open(const QUrl& url) { opened << url; }
};

class TestRegisterDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Built here and not in a constructor, so that a backend that fails to start is reported
        // as a test failure with its error text; Qt Test then skips the test functions.
        m_backends = std::make_unique<AuthBackends>();
        QVERIFY2(m_backends->ok(), qPrintable(m_backends->error()));
    }

    // Runs before each test function and each data row, which undoes the settings and theme a
    // previous test left behind, even one that stopped early at a failed check.
    void init() {
        client::override_settings_for_tests(m_backends->open().url(),
                                            m_backends->open().anon_key());
        emit theme::theme_changed()->changed(false);
    }

    // The rows break several rules at once to pin down the order of the checks: name, e-mail,
    // password length, agreement. The expected key is that of the first rule broken, so "all
    // missing" must report the name alone.
    void checks_in_order_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<QString>("key");
        QTest::newRow("all missing") << ""
                                     << ""
                                     << "" << false << strings::AUTH_ERR_NAME_REQUIRED;
        QTest::newRow("blank name") << "  "
                                    << "a@b.c"
                                    << "secret1" << true << strings::AUTH_ERR_NAME_REQUIRED;
        // A tab and spaces count as empty. The password is missing and the box unticked too, yet
        // the e-mail is reported because it is checked first.
        QTest::newRow("blank e-mail") << "Ann"
                                      << " \t "
                                      << "" << false << strings::AUTH_ERR_EMAIL_REQUIRED;
        QTest::newRow("five characters")
            << "Ann"
            << "a@b.c"
            << "12345" << false << strings::AUTH_ERR_PASSWORD_TOO_SHORT;
        // The password is not trimmed: six blanks pass the length check, so the next check, the
        // agreement, is the one that fails.
        QTest::newRow("six blanks count") << "Ann"
                                          << "a@b.c"
                                          << "      " << false << strings::AUTH_ERR_MUST_AGREE;
        // Five characters in ten UTF-16 units.
        QTest::newRow("five emoji")
            << "Ann"
            << "a@b.c" << QString::fromUtf8("\U0001F511\U0001F512\U0001F513\U0001F510\U0001F50F")
            << false << strings::AUTH_ERR_PASSWORD_TOO_SHORT;
        // Six characters is the shortest password accepted; with five the length error would come
        // before the agreement error.
        QTest::newRow("six, unticked") << "Ann"
                                       << "a@b.c"
                                       << "123456" << false << strings::AUTH_ERR_MUST_AGREE;
    }

    void checks_in_order() {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, agree);
        QFETCH(QString, key);
        // A backend that refuses every call: a local check must stop before it.
        client::override_settings_for_tests(QString(), QString());
        // With empty settings a call to the service would show "SUPABASE_URL not set" in the
        // label, so finding the translated key there proves that the local check came first.
        RegisterDialog dialog;
        dialog.show();
        dialog.name_field()->setText(name);
        dialog.email_field()->setText(email);
        dialog.password_field()->setText(password);
        dialog.agree_box()->setChecked(agree);
        QSignalSpy spy(&dialog, &RegisterDialog::register_succeeded);
        // Must exist before the click, since it is there to record what is announced during it.
        // The comparison with a one-element list also fails if the error is spoken twice.
        AlertRecorder alerts;
        dialog.create_button()->click();
        QVERIFY(settle_data());
        QVERIFY(dialog.error_label()->isVisible());
        QCOMPARE(dialog.error_label()->text(), locale_service::tr(key));
        QCOMPARE(alerts.spoken(), QStringList{locale_service::tr(key)});
        QCOMPARE(spy.count(), 0);
        QVERIFY(dialog.isVisible());
    }

    // Name and e-mail are entered with blanks around them, and the user carried by the signal must
    // have them without. The dialog has to emit exactly once and also close as accepted.
    void success_emits_the_trimmed_user_and_accepts() {
        RegisterDialog dialog;
        dialog.show();
        dialog.name_field()->setText("  Ada Lovelace ");
        dialog.email_field()->setText(" ada.register@example.com  ");
        dialog.password_field()->setText("secret1");
        dialog.agree_box()->setChecked(true);
        QSignalSpy spy(&dialog, &RegisterDialog::register_succeeded);
        dialog.create_button()->click();
        QVERIFY(settle_data());
        QCOMPARE(spy.count(), 1);
        // QSignalSpy keeps each argument as a QVariant, so User must be a registered metatype for
        // this to give back the record.
        const User user = spy.first().at(0).value<User>();
        QCOMPARE(user.email, QString("ada.register@example.com"));
        QCOMPARE(user.name, QString("Ada Lovelace"));
        // The cast is needed because result() returns an int and QCOMPARE wants both sides to have
        // the same type.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Signs out so that the session of this account does not carry over into the tests that
        // follow.
        auth::sign_out();
    }

    // Registers the same address twice. The first round must succeed, or the second would not meet
    // an existing account; its result is therefore checked before going on.
    void existing_account_shows_the_service_message() {
        RegisterDialog first;
        first.name_field()->setText("Bo");
        first.email_field()->setText("bo.twice@example.com");
        first.password_field()->setText("secret1");
        first.agree_box()->setChecked(true);
        first.create_button()->click();
        QVERIFY(settle_data());
        QCOMPARE(first.result(), int(QDialog::Accepted));
        auth::sign_out();

        RegisterDialog again;
        again.show();
        again.name_field()->setText("Bo");
        again.email_field()->setText("bo.twice@example.com");
        again.password_field()->setText("secret1");
        again.agree_box()->setChecked(true);
        again.create_button()->click();
        QVERIFY(settle_data());
        QVERIFY(again.isVisible());
        QVERIFY(again.error_label()->isVisible());
        QVERIFY(!again.error_label()->text().isEmpty());
        // Translation keys start with "AUTH_", so this catches a raw key shown in place of a
        // readable message. The exact wording is left open.
        QVERIFY(!again.error_label()->text().startsWith("AUTH_"));
    }

    // The confirming backend creates the account but leaves it waiting for the e-mail to be
    // confirmed. No user may be announced then, and the dialog stays open with the request to
    // check the mailbox in the label otherwise used for errors.
    void confirmation_pending_keeps_the_dialog_open() {
        client::override_settings_for_tests(m_backends->confirming().url(),
                                            m_backends->confirming().anon_key());
        RegisterDialog dialog;
        dialog.show();
        dialog.name_field()->setText("Cy");
        dialog.email_field()->setText("cy.confirm@example.com");
        dialog.password_field()->setText("secret1");
        dialog.agree_box()->setChecked(true);
        QSignalSpy spy(&dialog, &RegisterDialog::register_succeeded);
        dialog.create_button()->click();
        QVERIFY(settle_data());
        QCOMPARE(spy.count(), 0);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.error_label()->text(),
                 locale_service::tr(strings::AUTH_REGISTER_CHECK_EMAIL));
    }

    // The form is filled in correctly so that the local checks pass and the service call is
    // reached. Its configuration message is plain text and not a translation key, and must appear
    // unchanged.
    void missing_configuration_is_shown_as_is() {
        client::override_settings_for_tests(QString(), QString());
        RegisterDialog dialog;
        dialog.show();
        dialog.name_field()->setText("Di");
        dialog.email_field()->setText("di@example.com");
        dialog.password_field()->setText("secret1");
        dialog.agree_box()->setChecked(true);
        dialog.create_button()->click();
        QVERIFY(settle_data());
        QCOMPARE(dialog.error_label()->text(), QString("SUPABASE_URL not set"));
    }

    void sign_in_link_rejects() {
        RegisterDialog dialog;
        dialog.show();
        dialog.sign_in_link()->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
    }

    void agreement_links_open_in_the_browser() {
        RegisterDialog dialog;
        const QString text = dialog.agreement_label()->text();
        QVERIFY(text.contains(QString("href=\"%1\"").arg(auth_dialog::terms_url())));
        QVERIFY(text.contains(QString("href=\"%1\"").arg(auth_dialog::privacy_url())));
        QVERIFY(text.contains(locale_service::tr(strings::AUTH_TERMS_OF_SERVICE)));
        // With openExternalLinks on, QLabel would open the address itself and not emit
        // linkActivated, so the dialog's own handling would be bypassed.
        QVERIFY(!dialog.agreement_label()->openExternalLinks());
        QVERIFY(auth_dialog::terms_url().endsWith("/terms"));
        QVERIFY(auth_dialog::privacy_url().endsWith("/privacy"));

        UrlCatcher catcher;
        // Takes over https addresses for the whole process, so that no real browser starts during
        // the test.
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        emit dialog.agreement_label()->linkActivated(auth_dialog::privacy_url());
        // Removed before the comparison, because a failing QCOMPARE returns at once and would
        // leave the handler pointing at a destroyed catcher.
        QDesktopServices::unsetUrlHandler("https");
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(auth_dialog::privacy_url())});
    }

    // The link colour is part of the label's rich text, so a theme change has to rebuild that text
    // and not only restyle the widgets. The error line must be visible first, as its background is
    // compared as well.
    void theme_switch_recolours_fields_error_and_links() {
        client::override_settings_for_tests(QString(), QString());
        RegisterDialog dialog;
        dialog.resize(440, 700);
        dialog.show();
        dialog.create_button()->click(); // shows the error line
        const auto light = theme::colors_for(false);
        const auto dark = theme::colors_for(true);
        QVERIFY(dialog.agreement_label()->text().contains(light["primary"]));
        QCOMPARE(background_of(dialog.name_field()),
                 theme::to_color(light["surface_container_highest"]));
        QCOMPARE(background_of(dialog.error_label()), theme::to_color(light["error"]));

        emit theme::theme_changed()->changed(true);
        QVERIFY(dialog.agreement_label()->text().contains(dark["primary"]));
        QVERIFY(!dialog.agreement_label()->text().contains(light["primary"]));
        QCOMPARE(background_of(dialog.name_field()),
                 theme::to_color(dark["surface_container_highest"]));
        QCOMPARE(background_of(dialog.error_label()), theme::to_color(dark["error"]));
        emit theme::theme_changed()->changed(false);
    }

    // The dialog is already built when the language changes, so its title, agreement text and
    // button must be translated again in place. Switching back to English is both the second half
    // of the check and the restoring of the process-wide language.
    void language_switch_retranslates() {
        RegisterDialog dialog;
        locale_service::set_locale("de");
        QCOMPARE(dialog.windowTitle(), locale_service::tr(strings::AUTH_CREATE_ACCOUNT_ACTION));
        QVERIFY(dialog.agreement_label()->text().contains(
            locale_service::tr(strings::AUTH_PRIVACY_POLICY)));
        const QString german = dialog.create_button()->text();
        locale_service::set_locale("en");
        QVERIFY(dialog.create_button()->text() != german);
        QCOMPARE(dialog.create_button()->text(),
                 locale_service::tr(strings::AUTH_CREATE_ACCOUNT_ACTION));
    }

private:
    std::unique_ptr<AuthBackends> m_backends;
};

// The dialogs are widgets and need a full QApplication, which the GUI-less variant of this macro
// does not create.
QTEST_MAIN(TestRegisterDialog)
#include "test_register_dialog.moc"
