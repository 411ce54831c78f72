/*
 * Runs sync_service::sync_now against a local backend and checks the progress it reports, the
 * result it returns and the rows it leaves behind. One fixture lives for the whole run, while init
 * signs up a new account with its own profile row before each test. The percentages show the path
 * taken: a first sync starts at 90, while a later one steps through lower values first.
 */
#include "services/sync_service.h"

#include "db/client.h"
#include "db/repository.h"
#include "errors.h"
#include "services/auth.h"

#include "support/localbase_fixture.h"

#include <QDateTime>
#include <QFile>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

std::unique_ptr<LocalbaseFixture> g_fixture;

// Asks the database through the fixture, so the count still works after a test has redirected the
// client. Filtering by user keeps out rows of accounts from earlier tests.
qint64 manual_syncs(const QString& user_id) {
    return g_fixture
        ->sql("select count(*) as n from sync_history where user_id = $1::uuid "
              "and trigger = 'manual' and device = 'Desktop'",
              {user_id})
        .at(0)
        .at("n")
        .get<qint64>();
}

// The result leaves through the reference so that a test can compare the returned list directly.
// If sync_now throws, the list is lost, which is why the failure test calls it itself.
QList<int> run(sync_service::SyncResult& result) {
    QList<int> reported;
    result = sync_service::sync_now("Desktop", [&](int percent) { reported << percent; });
    return reported;
}

} // namespace

class TestSyncService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        g_fixture = std::make_unique<LocalbaseFixture>();
        QVERIFY2(g_fixture->ok(), qPrintable(g_fixture->error()));
        g_fixture->export_environment();
    }

    void cleanupTestCase() {
        // The client is reset while its backend still exists; the fixture goes last.
        client::reset_for_tests();
        g_fixture.reset();
    }

    // A fresh account with a profile that has never synced.
    void init() {
        // Keeps addresses apart when two tests start in the same millisecond.
        static int serial = 0;
        client::reset_for_tests();
        auth::reset_for_tests();
        QFile::remove(auth::session_file_path());
        const QString email = QStringLiteral("sync-%1-%2@example.com")
                                  .arg(QDateTime::currentMSecsSinceEpoch())
                                  .arg(++serial);
        const client::AuthResponse response = client::get_client().sign_up(email, "password-1");
        m_user_id = QString::fromStdString(response.user.value()["id"].get<std::string>());
        repository::upsert_user(m_user_id, email);
    }

    void nobody_signed_in() {
        client::get_client().sign_out();
        // Starts as true, so the false below must come from the call.
        sync_service::SyncResult result{true, {}};
        QCOMPARE(run(result), QList<int>{100});
        QCOMPARE(result.changed, false);
        QCOMPARE(result.device, QString("Desktop"));
    }

    void never_synced_records_a_sync() {
        sync_service::SyncResult result;
        QCOMPARE(run(result), (QList<int>{90, 100}));
        QCOMPARE(result.changed, true);
        QCOMPARE(result.device, QString("Desktop"));
        QCOMPARE(manual_syncs(m_user_id), 1);
        const std::optional<User> user = repository::get_user(m_user_id);
        QVERIFY(user->last_sync_at);
        QCOMPARE(user->last_sync_device, std::optional<QString>("Desktop"));
    }

    void unchanged_since_the_last_sync_records_nothing() {
        repository::create_topic("Before");
        sync_service::SyncResult result;
        run(result);
        QVERIFY(result.changed);
        const std::optional<QString> stamped = repository::get_user(m_user_id)->last_sync_at;
        QVERIFY(stamped);

        // Nothing changed, so the steps run through to 90 before 100, and the stamp of the first
        // sync stays as it was.
        QCOMPARE(run(result), (QList<int>{14, 29, 45, 59, 74, 90, 100}));
        QCOMPARE(result.changed, false);
        QCOMPARE(manual_syncs(m_user_id), 1);
        QCOMPARE(repository::get_user(m_user_id)->last_sync_at, stamped);
    }

    void only_reminder_settings_changed() {
        sync_service::SyncResult result;
        run(result);
        // Keeps the settings change out of the millisecond in which the first sync was stamped.
        QThread::msleep(5);
        repository::upsert_reminder_settings(true, "08:00", "09:00", 1, 127);
        // Compared with the unchanged run, 74 and 90 are missing: the report jumps from 59 to the
        // end.
        QCOMPARE(run(result), (QList<int>{14, 29, 45, 59, 100}));
        QCOMPARE(result.changed, true);
        QCOMPARE(manual_syncs(m_user_id), 2);
    }

    void unreachable_backend_fails_and_records_nothing() {
        // Restored already, so the failure is the backend's and not a missing session.
        auth::current_user();
        client::redirect_for_tests("http://127.0.0.1:1");
        QList<int> reported;
        QVERIFY_THROWS_EXCEPTION(NetworkError,
                                 sync_service::sync_now("Desktop", [&](int p) { reported << p; }));
        // Lower percentages may have been reported before the error; 100 would claim a finished
        // sync.
        QVERIFY(!reported.contains(100));
        QCOMPARE(manual_syncs(m_user_id), 0);
    }

private:
    QString m_user_id;
};

QTEST_GUILESS_MAIN(TestSyncService)
#include "test_sync_service.moc"
