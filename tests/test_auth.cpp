#include "services/auth.h"

#include "db/client.h"
#include "db/repository.h"
#include "errors.h"

#include "support/fake_http_server.h"
#include "support/localbase_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

// Access tokens live 68 s: eight seconds after a sign-in the client must renew, and the
// renewed token leaves the twenty threads eight seconds before it is due again.
constexpr int TOKEN_LIFETIME = 68;
constexpr char PASSWORD[] = "password-1";

std::unique_ptr<LocalbaseFixture> g_fixture;

QString fresh_email() {
    static int serial = 0;
    return QStringLiteral("auth-%1-%2@example.com")
        .arg(QDateTime::currentMSecsSinceEpoch())
        .arg(++serial);
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

nlohmann::json session_file() {
    return nlohmann::json::parse(read_file(auth::session_file_path()).toStdString(), nullptr,
                                 false);
}

mode_t file_mode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

qint64 sync_rows(const QString& user_id, const QString& trigger) {
    return g_fixture
        ->sql("select count(*) as n from sync_history where user_id = $1::uuid and trigger = $2 "
              "and device = 'Desktop'",
              {user_id, trigger})
        .at(0)
        .at("n")
        .get<qint64>();
}

qint64 profile_rows(const QString& email) {
    return g_fixture->sql("select count(*) as n from users where email = $1", {email})
        .at(0)
        .at("n")
        .get<qint64>();
}

// A new process as far as the session goes: a fresh client and the restore still to come.
void restart() {
    client::reset_for_tests();
    auth::reset_for_tests();
}

} // namespace

class TestAuth : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        LocalbaseOptions options;
        options.access_token_lifetime = TOKEN_LIFETIME;
        g_fixture = std::make_unique<LocalbaseFixture>(options);
        QVERIFY2(g_fixture->ok(), qPrintable(g_fixture->error()));
        g_fixture->export_environment();
    }

    void cleanupTestCase() {
        restart();
        g_fixture.reset();
    }

    void init() {
        restart();
        QFile::remove(auth::session_file_path());
    }

    void session_file_lives_in_the_config_folder() {
        QCOMPARE(auth::session_file_path(),
                 QDir::homePath() + QStringLiteral("/.config/quillmark/session.json"));
    }

    void no_session_file_means_nobody() {
        QCOMPARE(auth::current_user(), std::nullopt);
        QVERIFY(!QFile::exists(auth::session_file_path()));
    }

    void unusable_session_file_is_removed_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("malformed JSON") << QByteArray("{\"access_token\": ");
        QTest::newRow("not an object") << QByteArray("[\"a\", \"b\"]");
        QTest::newRow("missing refresh token") << QByteArray(R"({"access_token":"a.b.c"})");
        QTest::newRow("tokens not texts") << QByteArray(R"({"access_token":1,"refresh_token":2})");
        QTest::newRow("tokens rejected")
            << QByteArray(R"({"access_token":"a.b.c","refresh_token":"unknown"})");
    }

    void unusable_session_file_is_removed() {
        QFETCH(QByteArray, content);
        QSignalSpy refused(auth::session_signal(), &auth::SessionSignal::refused);
        write_file(auth::session_file_path(), content);
        QCOMPARE(auth::current_user(), std::nullopt);
        QVERIFY(!QFile::exists(auth::session_file_path()));
        // Only a refusal by the service is announced; the running program signs in again.
        QCOMPARE(refused.count(), QTest::currentDataTag() == QString("tokens rejected") ? 1 : 0);
    }

    // An outage is not a verdict on the tokens: the file stays for the next start, and the
    // reason is there for the sign-in dialog to show.
    void restore_without_backend_keeps_the_file_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("status"); // of a scripted backend; 0: the url as given
        QTest::newRow("unreachable") << "http://127.0.0.1:1" << 0;
        QTest::newRow("not configured") << "" << 0;
        QTest::newRow("server fault") << QString() << 503;
    }

    void restore_without_backend_keeps_the_file() {
        QFETCH(QString, url);
        QFETCH(int, status);
        auth::sign_in(sign_up_account(), PASSWORD);
        const QByteArray saved = read_file(auth::session_file_path());
        QVERIFY(!saved.isEmpty());
        restart();
        FakeHttpServer failing;
        for (const QByteArray path : {"/auth/v1/user", "/auth/v1/token"})
            failing.set_response(
                path, {status, R"({"message":"upstream down"})", "application/json", {}, 0});
        client::override_settings_for_tests(status ? failing.url() : url, g_fixture->anon_key());
        QCOMPARE(auth::current_user(), std::nullopt);
        QCOMPARE(read_file(auth::session_file_path()), saved);
        QVERIFY(!auth::restore_error().isEmpty());
        // Back online, the next start restores the same session.
        restart();
        client::override_settings_for_tests(g_fixture->url(), g_fixture->anon_key());
        QVERIFY(auth::current_user());
        QVERIFY(auth::restore_error().isEmpty());
    }

    // A second thread asking while the restore is still on its way waits for it and sees the
    // user. The session file is a pipe here, so the restore stays inside its read until the
    // test writes the saved session into it.
    void restore_is_finished_before_anyone_reads_it() {
        const User user = signed_in_profile();
        const QByteArray saved = read_file(auth::session_file_path());
        restart();
        const QByteArray path = QFile::encodeName(auth::session_file_path());
        QVERIFY(QFile::remove(auth::session_file_path()));
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);

        std::optional<User> first;
        std::optional<User> second;
        std::thread early([&] { first = auth::current_user(); });
        QThread::msleep(100);
        std::thread late([&] { second = auth::current_user(); });
        QThread::msleep(100);
        {
            // No early return while the threads run.
            QFile pipe(auth::session_file_path());
            if (pipe.open(QIODevice::WriteOnly))
                pipe.write(saved);
        }
        early.join();
        late.join();
        QCOMPARE(first, std::optional(user));
        QCOMPARE(second, std::optional(user));
        QFile::remove(auth::session_file_path());
    }

    void sign_in_without_configuration_names_it() {
        client::override_settings_for_tests("", g_fixture->anon_key());
        try {
            auth::sign_in("a@example.com", PASSWORD);
            QFAIL("no error");
        } catch (const ConfigError& error) {
            QCOMPARE(error.message(), QString("SUPABASE_URL not set"));
        }
    }

    void registration_with_a_session() {
        const QString email = fresh_email();
        const std::optional<User> user = auth::sign_up(email, PASSWORD, "Ann");
        QVERIFY(user);
        QCOMPARE(user->email, email);
        QCOMPARE(user->name, QString("Ann"));
        QCOMPARE(sync_rows(user->id, "sign_in"), 1);
        check_session_file();
        // The sign-in stamped the profile after it was read for the answer.
        const std::optional<User> stamped = auth::current_user();
        QVERIFY(stamped);
        QCOMPARE(stamped->id, user->id);
        QCOMPARE(stamped->name, QString("Ann"));
        QCOMPARE(stamped->last_sync_device, std::optional<QString>("Desktop"));
        QVERIFY(stamped->last_sync_at);
    }

    void sign_in_creates_the_missing_profile() {
        const QString email = sign_up_account();
        QCOMPARE(profile_rows(email), 0);
        const User user = auth::sign_in(email, PASSWORD);
        QCOMPARE(user.email, email);
        QCOMPARE(user.name, QString());
        QCOMPARE(profile_rows(email), 1);
        QCOMPARE(sync_rows(user.id, "sign_in"), 1);
        check_session_file();
        // A second sign-in keeps the profile and records again.
        restart();
        QCOMPARE(auth::sign_in(email, PASSWORD).id, user.id);
        QCOMPARE(profile_rows(email), 1);
        QCOMPARE(sync_rows(user.id, "sign_in"), 2);
    }

    void wrong_password_carries_the_service_message() {
        const QString email = sign_up_account();
        try {
            auth::sign_in(email, "wrong-password");
            QFAIL("no error");
        } catch (const BackendError& error) {
            QCOMPARE(error.message(), QString("Invalid login credentials"));
        }
        QVERIFY(!QFile::exists(auth::session_file_path()));
    }

    void restart_restores_once_and_records_nothing() {
        const User user = signed_in_profile();
        restart();
        QCOMPARE(auth::current_user(), std::optional(user));
        QCOMPARE(sync_rows(user.id, "sign_in"), 1);
        // The file is read once per process: spoiling it now changes nothing.
        write_file(auth::session_file_path(), "garbage");
        QCOMPARE(auth::current_user(), std::optional(user));
        QCOMPARE(read_file(auth::session_file_path()), QByteArray("garbage"));
    }

    void restore_with_an_expired_access_token_renews_and_rewrites() {
        const User user = signed_in_profile();
        const std::string refresh = session_file()["refresh_token"].get<std::string>();
        // An access token that cannot be read counts as expired: the refresh token renews it.
        const nlohmann::json stale = {{"access_token", "x.y.z"}, {"refresh_token", refresh}};
        write_file(auth::session_file_path(), QByteArray::fromStdString(stale.dump()));
        restart();
        QCOMPARE(auth::current_user(), std::optional(user));
        QCOMPARE(client::get_client().renewal_count(), 1);
        QVERIFY(session_file()["refresh_token"].get<std::string>() != refresh);
        check_session_file();
    }

    void sign_out_ends_the_session_and_removes_the_file() {
        auth::sign_in(sign_up_account(), PASSWORD);
        const QByteArray saved = read_file(auth::session_file_path());
        auth::sign_out();
        QVERIFY(!QFile::exists(auth::session_file_path()));
        QCOMPARE(auth::current_user(), std::nullopt);
        // The service revoked the tokens: the old file no longer restores.
        write_file(auth::session_file_path(), saved);
        restart();
        QCOMPARE(auth::current_user(), std::nullopt);
        QVERIFY(!QFile::exists(auth::session_file_path()));
    }

    void sign_out_with_the_backend_unreachable_still_removes_the_file() {
        auth::sign_in(sign_up_account(), PASSWORD);
        client::redirect_for_tests("http://127.0.0.1:1");
        QVERIFY_THROWS_EXCEPTION(NetworkError, auth::sign_out());
        QVERIFY(!QFile::exists(auth::session_file_path()));
    }

    void twenty_threads_share_one_renewal() {
        const User user = signed_in_profile();
        const std::string first_refresh = session_file()["refresh_token"].get<std::string>();
        client::Client& client = client::get_client();
        QCOMPARE(client.renewal_count(), 0);
        // Wait until fewer than 60 s of the token's life remain. The client counts whole
        // seconds, so the wait runs a full second past the margin whatever the fraction now.
        const qint64 expires_at = client.get_session()->expires_at;
        const qint64 wait_ms =
            (expires_at - client::RENEWAL_MARGIN_SECONDS - QDateTime::currentSecsSinceEpoch()) *
                1000 +
            1100;
        QThread::msleep(ulong(qMax<qint64>(0, wait_ms)));

        std::atomic<int> succeeded{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 20; ++i)
            threads.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                try {
                    if (repository::get_all_topics().isEmpty())
                        ++succeeded;
                } catch (const std::exception& error) {
                    qWarning("thread failed: %s", error.what());
                }
            });
        go = true;
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(succeeded.load(), 20);
        QCOMPARE(client.renewal_count(), 1);
        // The service saw exactly one rotation of a refresh token of this account.
        QCOMPARE(g_fixture
                     ->sql("select count(*) as n from auth.refresh_tokens "
                           "where user_id = $1::uuid and parent_id is not null",
                           {user.id})
                     .at(0)
                     .at("n")
                     .get<qint64>(),
                 1);
        const std::string renewed = session_file()["refresh_token"].get<std::string>();
        QVERIFY(renewed != first_refresh);
        QCOMPARE(QString::fromStdString(renewed), client.get_session()->refresh_token);
        check_session_file();

        restart();
        QCOMPARE(auth::current_user(), std::optional(user));
    }

private:
    // Signs a new account in and returns its profile as stored after the sign-in's sync.
    static User signed_in_profile() {
        const User user = auth::sign_in(sign_up_account(), PASSWORD);
        return repository::get_user(user.id).value();
    }

    // Registers an account without a profile row and leaves nobody signed in.
    static QString sign_up_account() {
        const QString email = fresh_email();
        client::get_client().sign_up(email, PASSWORD);
        client::reset_for_tests();
        return email;
    }

    static void check_session_file() {
        const QString path = auth::session_file_path();
        QCOMPARE(file_mode(path), mode_t(0600));
        const nlohmann::json content = session_file();
        QVERIFY(content.is_object());
        QCOMPARE(int(content.size()), 2);
        const std::optional<client::Session> session = client::get_client().get_session();
        QVERIFY(session);
        QCOMPARE(QString::fromStdString(content["access_token"].get<std::string>()),
                 session->access_token);
        QCOMPARE(QString::fromStdString(content["refresh_token"].get<std::string>()),
                 session->refresh_token);
    }
};

QTEST_GUILESS_MAIN(TestAuth)
#include "test_auth.moc"
