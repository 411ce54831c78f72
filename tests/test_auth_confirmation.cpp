/*
 * Drives registration and sign-in against a fixture service that demands e-mail confirmation. SQL
 * counts on that service and the presence of the local session file show that an unconfirmed
 * account gets no profile row and no session, and that confirming it lets the same credentials
 * through.
 */
#include "services/auth.h"

#include "db/client.h"
#include "errors.h"

#include "support/localbase_fixture.h"

#include <QFile>
#include <QTest>

#include <memory>

// Registration against a service that requires e-mail confirmation before sign-in.
class TestAuthConfirmation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        LocalbaseOptions options;
        options.confirm_email = true;
        m_fixture = std::make_unique<LocalbaseFixture>(options);
        QVERIFY2(m_fixture->ok(), qPrintable(m_fixture->error()));
        m_fixture->export_environment();
        // A session file left by an earlier run would make the absence checks below fail.
        QFile::remove(auth::session_file_path());
    }

    // The client is reset while the fixture still exists, so nothing the reset does can meet a
    // destroyed fixture.
    void cleanupTestCase() {
        client::reset_for_tests();
        m_fixture.reset();
    }

    void registration_pending_confirmation_persists_nothing() {
        const QString email = "pending@example.com";
        QCOMPARE(auth::sign_up(email, "password-1", "Pat"), std::nullopt);
        QVERIFY(!QFile::exists(auth::session_file_path()));
        QCOMPARE(count("select count(*) as n from users where email = $1", email), 0);
        QCOMPARE(count("select count(*) as n from sync_history", {}), 0);
        QVERIFY(!client::get_client().get_session());

        // QFAIL returns from the test, so a sign-in that wrongly succeeds ends here and the later
        // steps do not run.
        try {
            auth::sign_in(email, "password-1");
            QFAIL("no error");
        } catch (const BackendError& error) {
            QCOMPARE(error.message(), QString("Email not confirmed"));
        }
        QVERIFY(!QFile::exists(auth::session_file_path()));

        // Once confirmed, the first sign-in creates the profile (the name given at
        // registration is not known to the sign-in, so it starts empty).
        m_fixture->sql("update auth.users set email_confirmed_at = now() where email = $1",
                       {email});
        const User user = auth::sign_in(email, "password-1");
        QCOMPARE(user.email, email);
        QCOMPARE(user.name, QString());
        QCOMPARE(count("select count(*) as n from users where email = $1", email), 1);
        QVERIFY(QFile::exists(auth::session_file_path()));
    }

private:
    // The statement must name its result column "n". An empty param means no bound values at all,
    // so this helper cannot bind an empty string.
    qint64 count(const QString& statement, const QString& param) const {
        const QStringList params = param.isEmpty() ? QStringList() : QStringList{param};
        return m_fixture->sql(statement, params).at(0).at("n").get<qint64>();
    }

    std::unique_ptr<LocalbaseFixture> m_fixture;
};

QTEST_GUILESS_MAIN(TestAuthConfirmation)
#include "test_auth_confirmation.moc"
