/*
 * Tests the update path from manifest to installed file: comparing versions, reading the manifest,
 * choosing the platform, downloading and verifying a package, and replacing a running AppImage. A
 * local FakeHttpServer plays the website, and SigningKey produces signatures in the form the
 * service expects. The service takes its website, accepted keys and AppImage path from environment
 * variables, so init() sets them anew before each test and tests then change single ones. A
 * download test registers a response, signs the package, calls download_update() and looks at what
 * is left in a temporary folder.
 */
#include "services/update_service.h"
#include "config.h"
#include "source_dir.h"
#include "support/fake_http_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>

#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

using update_service::UpdateResult;

namespace {

// An Ed25519 key pair made for this run.
class SigningKey {
public:
    // When key generation fails, m_key stays null. Nothing is thrown; public_base64() and sign()
    // then return empty values, and init() stops the test on the empty public key.
    SigningKey() {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (context && EVP_PKEY_keygen_init(context) == 1)
            EVP_PKEY_keygen(context, &m_key);
        EVP_PKEY_CTX_free(context);
    }
    // EVP_PKEY_free accepts null, so a failed construction needs no special case.
    ~SigningKey() { EVP_PKEY_free(m_key); }
    // The class owns a raw pointer, and a copy would free the same key twice.
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // Returns the raw 32-byte Ed25519 public key as base64, 44 characters long, which is the form
    // QUILLMARK_UPDATE_PUBKEYS takes. The result is empty when there is no key.
    QByteArray public_base64() const {
        unsigned char raw[32];
        size_t size = sizeof raw;
        if (!m_key || EVP_PKEY_get_raw_public_key(m_key, raw, &size) != 1)
            return {};
        return QByteArray(reinterpret_cast<const char*>(raw), int(size)).toBase64();
    }

    // Signs the whole message in one call and returns the 64-byte signature as base64, or an empty
    // string if any step fails.
    QString sign(const QByteArray& message) const {
        unsigned char signature[64];
        size_t size = sizeof signature;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // The digest argument is null because Ed25519 does its own hashing and OpenSSL accepts no
        // separate digest for it. The && chain stops at the first failure, so a null key or
        // context never reaches OpenSSL.
        const bool ok = m_key && context &&
                        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key) == 1 &&
                        EVP_DigestSign(context, signature, &size,
                                       reinterpret_cast<const unsigned char*>(message.constData()),
                                       size_t(message.size())) == 1;
        EVP_MD_CTX_free(context);
        return ok ? QString::fromLatin1(
                        QByteArray(reinterpret_cast<const char*>(signature), int(size)).toBase64())
                  : QString();
    }

    // The signature the update service expects for `package` under `platform` and `version`.
    QString sign_package(const QString& platform, const QString& version,
                         const QByteArray& package) const {
        // Five lines, each ended by a newline: a fixed tag, platform, version, the package's
        // SHA-256 in lower-case hex, and its size in bytes. For the 12 bytes "package body" under
        // linux_deb and 1.2.0, the last line is "12". The bytes must match what the service
        // builds, including the final newline, or every signature here fails.
        return sign("quillmark-update-v1\n" + platform.toUtf8() + '\n' + version.toUtf8() + '\n' +
                    QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex() + '\n' +
                    QByteArray::number(package.size()) + '\n');
    }

private:
    // Owned by this object and null until the constructor succeeds.
    EVP_PKEY* m_key = nullptr;
};

// The remaining fields are the extra headers, none here, and the delay in milliseconds before the
// server answers.
FakeHttpServer::Response json_response(const QByteArray& body, int status = 200) {
    return {status, body, "application/json", {}, 0};
}

// Makes the same 70000 bytes on every call, so tests can call it again to get the expected
// content. The pattern repeats every 251 bytes, which does not divide the usual power-of-two
// buffer sizes, so a lost or swapped block changes the result: a shift of 4096 bytes moves the
// pattern by 80.
QByteArray package_bytes() {
    QByteArray bytes;
    for (int i = 0; i < 70000; ++i)
        bytes.append(char(i * 7 % 251));
    return bytes;
}

// On Linux ru_maxrss is in KiB. It is the highest value the process has ever reached and never
// falls, so only the difference between two readings says anything about the work in between.
long peak_rss_kib() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The mask drops the file type and keeps the permission bits. If stat fails, the zeroed struct
// gives 0, which cannot be mistaken for an expected mode such as 0755.
mode_t mode_of(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

} // namespace

class TestUpdateService : public QObject {
    Q_OBJECT

private:
    // Built anew for each test and each data row, so the request counts checked below start from
    // zero.
    std::unique_ptr<FakeHttpServer> m_server;
    SigningKey m_key;
    // A valid key that init() does not list, used to sign packages that must be refused until a
    // test adds it to the setting.
    SigningKey m_other_key;

    // Builds the result that a successful check would give, so download tests need no manifest.
    // The signature stays empty and is filled in by the caller, for the same version and platform
    // as passed here.
    UpdateResult result_for(const QString& path, const QString& version = "1.2.0",
                            const QString& platform = "linux_deb") {
        UpdateResult result;
        result.available = true;
        result.version = version;
        result.download_url = m_server->url() + path;
        result.platform = platform;
        return result;
    }

private slots:
    // Runs before each test function and each data row. Tests change these variables freely and
    // rely on this to put them back.
    void init() {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->ok());
        QVERIFY(!m_key.public_base64().isEmpty());
        // The added slash makes each check cope with a trailing slash in the setting: check()
        // below expects the request path to be exactly "/api/version".
        qputenv("QUILLMARK_WEBSITE_URL", m_server->url().toUtf8() + "/");
        qputenv("QUILLMARK_UPDATE_PUBKEYS", m_key.public_base64());
        // Without APPIMAGE the service takes linux_deb as its platform, which is what result_for()
        // and most signatures assume.
        qunsetenv("APPIMAGE");
    }

    void cleanup() { m_server.reset(); }

    void compare_versions_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected"); // 2 for "not a version"
        QTest::newRow("equal") << "1.0.0"
                               << "1.0.0" << 0;
        QTest::newRow("missing zeros") << "1.0"
                                       << "1.0.0" << 0;
        QTest::newRow("single component") << "2"
                                          << "1.9.9" << 1;
        QTest::newRow("patch newer") << "1.0.1"
                                     << "1.0.0" << 1;
        // By number 10 is above 9; compared as text, "1.10.0" would sort before "1.9.0".
        QTest::newRow("numeric not textual") << "1.10.0"
                                             << "1.9.0" << 1;
        QTest::newRow("two components newer") << "1.10"
                                              << "1.0.0" << 1;
        QTest::newRow("older") << "0.9.9"
                               << "1.0.0" << -1;
        QTest::newRow("pre-release before release") << "1.1.0rc1"
                                                    << "1.1.0" << -1;
        QTest::newRow("pre-release after older release") << "1.1.0rc1"
                                                         << "1.0.0" << 1;
        QTest::newRow("alpha before beta") << "2.0a2"
                                           << "2.0b1" << -1;
        // The number after the suffix is compared as a number too, so rc2 comes before rc10.
        QTest::newRow("rc numbers") << "2.0rc2"
                                    << "2.0rc10" << -1;
        // "-beta.1" and "b1" are two spellings of the same pre-release, hence equal.
        QTest::newRow("dashed pre-release") << "2.0.0-beta.1"
                                            << "2.0.0b1" << 0;
        QTest::newRow("leading v and spaces") << " v1.2 "
                                              << "1.2.0" << 0;
        QTest::newRow("leading zeros") << "1.02"
                                       << "1.2" << 0;
        QTest::newRow("text") << "latest"
                              << "1.0.0" << 2;
        QTest::newRow("empty") << ""
                               << "1.0.0" << 2;
        QTest::newRow("trailing dot") << "1.0."
                                      << "1.0.0" << 2;
        QTest::newRow("unknown suffix") << "1.0.0-hotfix"
                                        << "1.0.0" << 2;
        QTest::newRow("negative") << "-1.0"
                                  << "1.0.0" << 2;
        // The second component is larger than a 64-bit integer can hold. It has to be refused,
        // since a wrapped value would give a wrong order.
        QTest::newRow("component too large") << "1.99999999999999999999999"
                                             << "1.0" << 2;
    }

    void compare_versions() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        const std::optional<int> order = update_service::compare_versions(a, b);
        // Real results are -1, 0 or 1, so 2 is free to stand for an empty optional.
        QCOMPARE(order.value_or(2), expected);
        // Swapping the arguments must flip the sign, so each row also tests the opposite order:
        // 1.0.1 against 1.0.0 gives 1, and the reverse gives -1.
        if (order)
            QCOMPARE(update_service::compare_versions(b, a).value(), -expected);
    }

    // The rows assume that the running build counts as at least 1.0.0 and older than 1.0.1: the
    // first is not offered as an update, the second is. Changing the program's version means
    // revisiting these rows. Where present is false the later columns are not looked at.
    void check_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("notes");
        // Three platforms are listed so that the expected linux_deb address shows a choice was
        // made.
        const QByteArray urls =
            R"("download_urls":{"linux_deb":"https://dl.example/q.deb","linux_appimage":"https://dl.example/q.AppImage","macos":"https://dl.example/q.dmg"})";
        QTest::newRow("same version")
            << 200 << R"({"version":"1.0.0",)" + urls + "}" << true << false << "1.0.0"
            << "https://dl.example/q.deb"
            << "";
        QTest::newRow("newer patch")
            << 200 << R"({"version":"1.0.1","release_notes":"Fixes",)" + urls + "}" << true << true
            << "1.0.1"
            << "https://dl.example/q.deb"
            << "Fixes";
        // The version is reported as written, "1.10", and not filled up to "1.10.0". An update
        // without an address still counts as available, with an empty download_url.
        QTest::newRow("two components")
            << 200 << QByteArray(R"({"version":"1.10"})") << true << true << "1.10"
            << ""
            << "";
        QTest::newRow("older") << 200 << QByteArray(R"({"version":"0.9.9"})") << true << false
                               << "0.9.9"
                               << ""
                               << "";
        QTest::newRow("no download_urls")
            << 200 << QByteArray(R"({"version":"2.0.0"})") << true << true << "2.0.0"
            << ""
            << "";
        QTest::newRow("unreadable version")
            << 200 << QByteArray(R"({"version":"soon"})") << false << false << ""
            << ""
            << "";
        // The JSON number 2 is refused although the text "2" would be a readable version.
        QTest::newRow("version not text")
            << 200 << QByteArray(R"({"version":2})") << false << false << ""
            << ""
            << "";
        QTest::newRow("no version")
            << 200 << QByteArray(R"({"release_notes":"x"})") << false << false << ""
            << ""
            << "";
        QTest::newRow("not an object") << 200 << QByteArray(R"(["1.2.0"])") << false << false << ""
                                       << ""
                                       << "";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false << false << ""
                                  << ""
                                  << "";
        // The byte 0xff never occurs in valid UTF-8. One such byte in the notes rejects the whole
        // manifest, even though its version could be read.
        QTest::newRow("invalid UTF-8")
            << 200 << QByteArray("{\"version\":\"1.2.0\",\"release_notes\":\"\xff\"}") << false
            << false << ""
            << ""
            << "";
        QTest::newRow("download_urls not an object")
            << 200 << QByteArray(R"({"version":"1.2.0","download_urls":"x"})") << false << false
            << ""
            << ""
            << "";
        // The body is a valid manifest for a newer version, so only the status can be the reason
        // for refusing it. The next row does the same with 404.
        QTest::newRow("server error")
            << 500 << QByteArray(R"({"version":"9.0.0"})") << false << false << ""
            << ""
            << "";
        QTest::newRow("not found")
            << 404 << QByteArray(R"({"version":"9.0.0"})") << false << false << ""
            << ""
            << "";
        // 1 << 20 is 1048576, so the notes alone fill 1 MiB and the JSON around them takes the
        // body over the limit.
        QTest::newRow("over 1 MiB")
            << 200
            << "{\"version\":\"9.0.0\",\"release_notes\":\"" + QByteArray(1 << 20, 'x') + "\"}"
            << false << false << ""
            << ""
            << "";
    }

    void check() {
        QFETCH(int, status);
        QFETCH(QByteArray, manifest);
        QFETCH(bool, present);
        QFETCH(bool, available);
        QFETCH(QString, version);
        QFETCH(QString, url);
        QFETCH(QString, notes);
        m_server->set_response("/api/version", json_response(manifest, status));
        const std::optional<UpdateResult> result = update_service::check();
        QCOMPARE(result.has_value(), present);
        // The fields can be read only when the optional holds a value; the rejected rows end with
        // the request checks below.
        if (present) {
            QCOMPARE(result->available, available);
            QCOMPARE(result->version, version);
            QCOMPARE(result->download_url, url);
            QCOMPARE(result->release_notes, notes);
            QCOMPARE(result->platform, QString("linux_deb"));
        }
        // One request in every row, error statuses included, so a failed check is not repeated.
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().path, QByteArray("/api/version"));
    }

    // The Location header holds only a path, which has to be resolved against the address of the
    // first request.
    void check_follows_redirects() {
        m_server->set_response("/api/version",
                               {302, {}, "text/plain", {{"Location", "/releases/latest.json"}}, 0});
        m_server->set_response("/releases/latest.json", json_response(R"({"version":"1.3.0"})"));
        const auto result = update_service::check();
        QVERIFY(result);
        QCOMPARE(result->version, QString("1.3.0"));
    }

    // The .invalid domain is reserved and never resolves, so this cannot reach a real host.
    void check_refuses_plain_http_elsewhere() {
        qputenv("QUILLMARK_WEBSITE_URL", "http://quillmark.invalid");
        QVERIFY(!update_service::check());
    }

    // The server holds its answer for 8000 ms. The lower bound of 4500 ms shows that the check
    // really waited, and the upper bound of 7000 ms that it gave up before the answer was due.
    void check_gives_up_after_five_seconds() {
        m_server->set_response("/api/version",
                               {200, R"({"version":"9.0.0"})", "application/json", {}, 8000});
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!update_service::check());
        QVERIFY2(timer.elapsed() >= 4500 && timer.elapsed() < 7000,
                 qPrintable(QString::number(timer.elapsed())));
    }

    // One manifest serves both platforms, with a different address and signature for each, so
    // taking the address from one entry and the signature from the other would show.
    void platform_choice() {
        const QByteArray manifest =
            R"({"version":"1.1.0","download_urls":{"linux_deb":"https://d/q.deb","linux_appimage":"https://d/q.AppImage"},"signatures":{"linux_deb":"DEB","linux_appimage":"APP"}})";
        m_server->set_response("/api/version", json_response(manifest));

        auto result = update_service::check();
        QVERIFY(result);
        QCOMPARE(result->download_url, QString("https://d/q.deb"));
        QCOMPARE(result->signature, QString("DEB"));
        QVERIFY(!update_service::can_apply_silently());

        // An APPIMAGE variable that is set but empty counts the same as one that is not set.
        qputenv("APPIMAGE", "");
        QCOMPARE(update_service::platform_key(), QString("linux_deb"));
        QVERIFY(!update_service::can_apply_silently());

        // Setting the path switches platform, address and signature together, and allows a silent
        // install, since init() has also configured a key.
        qputenv("APPIMAGE", "/opt/Quillmark.AppImage");
        result = update_service::check();
        QVERIFY(result);
        QCOMPARE(result->platform, QString("linux_appimage"));
        QCOMPARE(result->download_url, QString("https://d/q.AppImage"));
        QCOMPARE(result->signature, QString("APP"));
        QVERIFY(update_service::can_apply_silently());
    }

    // Goes the whole way from manifest to file on disk, where the other download tests start from
    // a result made by result_for().
    void checked_update_downloads_and_verifies() {
        const QByteArray package = package_bytes();
        m_server->set_response("/files/Quillmark-1.4.0.deb",
                               {200, package, "application/octet-stream", {}, 0});
        // The manifest carries this signature, so it must cover the same platform, version and
        // bytes that are served.
        const QString signature = m_key.sign_package("linux_deb", "1.4.0", package);
        m_server->set_response(
            "/api/version",
            json_response(
                QString(
                    R"({"version":"1.4.0","download_urls":{"linux_deb":"%1/files/Quillmark-1.4.0.deb"},"signatures":{"linux_deb":"%2"}})")
                    .arg(m_server->url(), signature)
                    .toUtf8()));
        const auto result = update_service::check();
        QVERIFY(result && result->available);

        QTemporaryDir dir;
        // Neither folder exists yet, so the download has to create both levels.
        const auto path = update_service::download_update(*result, dir.filePath("nested/updates"));
        QVERIFY(path);
        QCOMPARE(*path, dir.filePath("nested/updates/Quillmark-1.4.0.deb"));
        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), package);
        // Hidden files are listed too, so a leftover temporary file would make this fail.
        QCOMPARE(QDir(dir.filePath("nested/updates")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"Quillmark-1.4.0.deb"});
    }

    void download_naming_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("last segment") << "/a/b/pkg.AppImage"
                                      << "pkg.AppImage";
        QTest::newRow("query left out") << "/a/pkg.deb?token=1"
                                        << "pkg.deb";
        // With no last path segment the name is built from the version, which result_for() sets to
        // 1.2.0.
        QTest::newRow("ends in slash") << "/latest/"
                                       << "quillmark-1.2.0";
        // The name on disk is the decoded one, with a space in place of %20.
        QTest::newRow("percent-encoded") << "/a/Quillmark%201.2.deb"
                                         << "Quillmark 1.2.deb";
    }

    void download_naming() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        const QByteArray package = "package body";
        // QUrl::path() leaves out the query and decodes the rest, so "/a/pkg.deb?token=1" is
        // registered as "/a/pkg.deb".
        m_server->set_response(QUrl(m_server->url() + path).path().toUtf8(),
                               {200, package, "application/octet-stream", {}, 0});
        UpdateResult result = result_for(path);
        result.signature = m_key.sign_package("linux_deb", "1.2.0", package);
        QTemporaryDir dir;
        const auto downloaded = update_service::download_update(result, dir.path());
        QVERIFY(downloaded);
        QCOMPARE(*downloaded, dir.filePath(name));
        QVERIFY(QFile::exists(dir.filePath(name)));
    }

    // Each row spoils one thing in a download that would otherwise be accepted; the test below
    // picks the change by this name.
    void rejected_packages_are_removed_data() {
        QTest::addColumn<QString>("case_name");
        QTest::newRow("one flipped byte") << "flipped";
        QTest::newRow("signed by another key") << "other key";
        QTest::newRow("signed for another version") << "other version";
        QTest::newRow("signed for another platform") << "other platform";
        QTest::newRow("missing signature") << "missing";
        QTest::newRow("signature not base64") << "not base64";
        QTest::newRow("signature of the wrong length") << "short";
        QTest::newRow("no key configured") << "no key";
        QTest::newRow("malformed key configured") << "bad key";
        QTest::newRow("download error status") << "status";
    }

    void rejected_packages_are_removed() {
        QFETCH(QString, case_name);
        QByteArray package = package_bytes();
        UpdateResult result = result_for("/pkg/quillmark.deb");
        // Signed before any change is made, so a package altered afterwards no longer matches its
        // signature.
        result.signature = m_key.sign_package("linux_deb", "1.2.0", package);
        int status = 200;
        // The flipped bit keeps the size, so only the hash can reveal it. "not base64" replaces
        // three characters and keeps the length, while "short" is proper base64 for 63 bytes
        // instead of 64. "bad key" keeps 20 base64 characters, which decode to 15 bytes instead of
        // 32. For "status" package and signature both match, and only the 403 is wrong.
        if (case_name == "flipped")
            package[40000] = char(package[40000] ^ 0x01);
        else if (case_name == "other key")
            result.signature = m_other_key.sign_package("linux_deb", "1.2.0", package);
        else if (case_name == "other version")
            result.signature = m_key.sign_package("linux_deb", "1.1.0", package);
        else if (case_name == "other platform")
            result.signature = m_key.sign_package("linux_appimage", "1.2.0", package);
        else if (case_name == "missing")
            result.signature.clear();
        else if (case_name == "not base64")
            result.signature = "***" + result.signature.mid(3);
        else if (case_name == "short")
            result.signature = QString::fromLatin1(
                QByteArray::fromBase64(result.signature.toLatin1()).left(63).toBase64());
        else if (case_name == "no key")
            qunsetenv("QUILLMARK_UPDATE_PUBKEYS");
        else if (case_name == "bad key")
            qputenv("QUILLMARK_UPDATE_PUBKEYS", m_key.public_base64().left(20));
        else if (case_name == "status")
            status = 403;
        m_server->set_response("/pkg/quillmark.deb",
                               {status, package, "application/octet-stream", {}, 0});

        QTemporaryDir dir;
        // A stale file of the same name must not survive as if verified.
        QFile stale(dir.filePath("quillmark.deb"));
        // The name equals the last segment of the download address, so this file sits exactly
        // where the package would go.
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
        stale.close();
        QVERIFY(!update_service::download_update(result, dir.path()));
        // The folder must end up empty: no package, no hidden partial file and no stale file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
        // Every case sends its one request, even those with no usable key or signature, and none
        // tries again.
        QCOMPARE(m_server->requests().size(), 1);
    }

    // The setting is a comma-separated list. Spaces around an entry are ignored and an unreadable
    // entry is skipped, which leaves two keys of three entries. The package is signed with the
    // last one, so verification must go on after the first key does not match.
    void key_rotation_accepts_any_listed_key() {
        const QByteArray package = "rotated";
        m_server->set_response("/p.deb", {200, package, "application/octet-stream", {}, 0});
        UpdateResult result = result_for("/p.deb");
        result.signature = m_key.sign_package("linux_deb", "1.2.0", package);
        qputenv("QUILLMARK_UPDATE_PUBKEYS",
                "not-a-key, " + m_other_key.public_base64() + " , " + m_key.public_base64());
        QCOMPARE(update_service::trusted_keys().size(), 2);
        QTemporaryDir dir;
        QVERIFY(update_service::download_update(result, dir.path()));
    }

    void refused_addresses_send_nothing_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << "";
        QTest::newRow("plain http elsewhere") << "http://downloads.invalid/q.deb";
        QTest::newRow("file scheme") << "file:///etc/passwd";
        // Decoded, the last segment is "..", which names the parent folder and not a file.
        QTest::newRow("dot-dot name") << "%1/a/%2E%2E";
        // Decoded, this name is "../../evil", which would lead out of the download folder.
        QTest::newRow("encoded slash in name") << "%1/a/..%2F..%2Fevil";
    }

    void refused_addresses_send_nothing() {
        QFETCH(QString, url);
        UpdateResult result = result_for("/");
        // arg() fills only the lowest-numbered marker, so %1 becomes the server address while %2E
        // and %2F stay as they are. Addresses without %1 skip the call.
        result.download_url = url.contains("%1") ? url.arg(m_server->url()) : url;
        // A well-formed signature is given so that a missing one cannot be the reason for the
        // refusal.
        result.signature = m_key.sign_package("linux_deb", "1.2.0", "x");
        QTemporaryDir dir;
        QVERIFY(!update_service::download_update(result, dir.path()));
        // The address is judged before any connection is made: the server sees no request, and the
        // folder gets neither files nor subfolders.
        QCOMPARE(m_server->requests().size(), 0);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{});
    }

    // Ties the release script to the service: a key and a signature made by the script must be
    // accepted by download_update(). A change of the signed message on either side alone breaks
    // this test.
    void package_signed_by_the_release_script() {
        QTemporaryDir dir;
        // QUILLMARK_SOURCE_DIR is a string literal joined to the path at compile time, so the
        // script is found whatever folder the test runs in.
        const QString script = QStringLiteral(QUILLMARK_SOURCE_DIR "/scripts/sign-update");
        const QString key_file = dir.filePath("release.pem");
        QProcess keygen;
        keygen.start(script, {"--new-key", key_file});
        QVERIFY(keygen.waitForFinished(30000));
        QCOMPARE(keygen.exitCode(), 0);
        // The public key is taken as the last space-separated word of the script's output, so
        // other words may come before it.
        const QByteArray public_key = keygen.readAllStandardOutput().trimmed().split(' ').last();

        const QByteArray package = package_bytes();
        const QString package_file = dir.filePath("Quillmark.AppImage");
        QFile file(package_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(package);
        // Closing flushes the data, which the script reads from disk in another process.
        file.close();
        QProcess sign;
        sign.start(script, {key_file, "linux_appimage", "1.5.0", package_file});
        QVERIFY(sign.waitForFinished(30000));
        QCOMPARE(sign.exitCode(), 0);
        const QByteArray members = "{" + sign.readAllStandardOutput() + "}";
        // Takes the text inside the last pair of quotes. For {"linux_appimage":"SIG"} the split
        // gives five pieces, and index 5 - 2 = 3 is SIG.
        const QByteArray signature = members.split('"').at(members.split('"').size() - 2);

        // Replaces the key set by init(), so only the script's own key can make the download pass.
        qputenv("QUILLMARK_UPDATE_PUBKEYS", public_key);
        m_server->set_response("/Quillmark.AppImage",
                               {200, package, "application/octet-stream", {}, 0});
        UpdateResult result = result_for("/Quillmark.AppImage", "1.5.0", "linux_appimage");
        result.signature = QString::fromLatin1(signature);
        // A separate folder, because the downloaded file has the same name as the package just
        // signed.
        QVERIFY(update_service::download_update(result, dir.filePath("downloads")));
    }

    void appimage_replaced_in_place() {
        QTemporaryDir dir;
        const QString running = dir.filePath("Quillmark.AppImage");
        QFile old(running);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old version");
        old.close();
        // Starts without any execute permission, so the 0755 checked below must have been set by
        // the install.
        QVERIFY(QFile::setPermissions(running, QFile::ReadOwner | QFile::WriteOwner));
        const QString package = dir.filePath("new.AppImage");
        QFile fresh(package);
        QVERIFY(fresh.open(QIODevice::WriteOnly));
        fresh.write(package_bytes());
        fresh.close();

        QVERIFY(!update_service::apply_update(package)); // not running as an AppImage
        // APPIMAGE names the file to replace. The content now has to appear under that same path,
        // not next to it.
        qputenv("APPIMAGE", running.toUtf8());
        QVERIFY(update_service::apply_update(package));
        QFile replaced(running);
        QVERIFY(replaced.open(QIODevice::ReadOnly));
        QCOMPARE(replaced.readAll(), package_bytes());
        // The cast is needed because QCOMPARE wants both sides to have the same type.
        QCOMPARE(mode_of(running), mode_t(0755));

        // The folder of this target does not exist, so the new file has nowhere to go and the
        // install must report failure.
        qputenv("APPIMAGE", dir.filePath("missing/Quillmark.AppImage").toUtf8());
        QVERIFY(!update_service::apply_update(package));
        QVERIFY(!update_service::apply_update(dir.filePath("no-such-package")));
    }

    // An in-place install without any signing key could only ever fail verification.
    void no_signing_key_means_no_silent_install() {
        qputenv("APPIMAGE", "/opt/Quillmark.AppImage");
        // True at first because init() has configured a valid key; the path alone is not enough,
        // as the checks below show.
        QVERIFY(update_service::can_apply_silently());
        qunsetenv("QUILLMARK_UPDATE_PUBKEYS");
        QVERIFY(update_service::trusted_keys().isEmpty()); // the default build has none
        QVERIFY(!update_service::can_apply_silently());
        // A setting that holds text but no readable key counts as having no key.
        qputenv("QUILLMARK_UPDATE_PUBKEYS", "not a key");
        QVERIFY(!update_service::can_apply_silently());
    }

    // The install copies the package through a small buffer: a 96 MiB package raises the
    // process's peak memory by far less than its size.
    void install_streams_the_package() {
        // 96 << 20 is 100663296 bytes. The cast comes first so the shift is done in 64 bits.
        constexpr qint64 SIZE = qint64(96) << 20;
        QTemporaryDir dir;
        const QString running = dir.filePath("Quillmark.AppImage");
        const QString package = dir.filePath("big.AppImage");
        {
            // The inner block closes both files before the install, so the package is completely
            // written to disk. It is written in blocks of 1 MiB to keep this test's own memory use
            // low.
            QFile file(package);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray block(1 << 20, 'q');
            for (qint64 written = 0; written < SIZE; written += block.size())
                QVERIFY(file.write(block) == block.size());
            QFile old(running);
            // Opening for writing is enough to create the empty file that will be replaced.
            QVERIFY(old.open(QIODevice::WriteOnly));
        }
        qputenv("APPIMAGE", running.toUtf8());
        // Read after the package has been written, so the 1 MiB block is already part of the peak
        // and does not count as growth.
        const long peak_before_kib = peak_rss_kib();
        QVERIFY(update_service::apply_update(package));
        const long growth_mib = (peak_rss_kib() - peak_before_kib) / 1024;
        QCOMPARE(QFileInfo(running).size(), SIZE);
        // Loading the whole package would add about 96 MiB. The limit of 16 leaves room for
        // buffers and still tells the two apart.
        QVERIFY2(growth_mib < 16, qPrintable(QString("peak grew by %1 MiB").arg(growth_mib)));
    }

    // A .env planted in a parent folder, even a clean one, never chooses where updates come
    // from or who may sign them.
    void dotenv_never_sets_update_trust() {
        // Cleared first, so that a value found afterwards could only have come from the file.
        qunsetenv("QUILLMARK_UPDATE_PUBKEYS");
        qunsetenv("QUILLMARK_WEBSITE_URL");
        qunsetenv("QM_PLANTED");
        QTemporaryDir dir;
        // The search starts in "work" while the file lies one level above it, so load_dotenv() has
        // to look in parent folders.
        QVERIFY(QDir(dir.path()).mkpath("work"));
        QFile planted(dir.filePath(".env"));
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("QUILLMARK_UPDATE_PUBKEYS=" + m_other_key.public_base64() +
                      "\nQUILLMARK_WEBSITE_URL=https://attacker.example\nQM_PLANTED=1\n");
        planted.close();
        // Leaves read and write access to the owner alone.
        QVERIFY(planted.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(config::load_dotenv(dir.filePath("work")), dir.filePath(".env"));
        QCOMPARE(qgetenv("QM_PLANTED"), QByteArray("1")); // the file itself was read
        // Both settings keep their defaults although the same file did set QM_PLANTED: no keys,
        // and the built-in website address.
        QVERIFY(update_service::trusted_keys().isEmpty());
        QVERIFY(update_service::website_url().startsWith("https://quillmark."));
        // load_dotenv() writes into the environment of this process, and init() does not clear
        // this variable.
        qunsetenv("QM_PLANTED");
    }

    // The bundle is found from the executable inside it, three levels up: MacOS, Contents,
    // Quillmark.app.
    void app_bundle_lookup() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("Quillmark.app/Contents/MacOS"));
        const QString executable = dir.filePath("Quillmark.app/Contents/MacOS/Quillmark");
        QFile file(executable);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Compared in canonical form, because the temporary folder may itself be reached through a
        // symbolic link.
        QCOMPARE(update_service::find_app_bundle(executable),
                 QFileInfo(dir.filePath("Quillmark.app")).canonicalFilePath());
        // A path outside any bundle gives an empty string, and so does the test program itself.
        QCOMPARE(update_service::find_app_bundle(dir.filePath("elsewhere")), QString());
        QCOMPARE(update_service::find_app_bundle(QCoreApplication::applicationFilePath()),
                 QString());
    }

    void website_setting() {
        qunsetenv("QUILLMARK_WEBSITE_URL");
        QVERIFY(update_service::website_url().startsWith("https://"));
        // Both trailing slashes go while the path "/site" stays, so a path such as "/api/version"
        // can be appended without doubling the slash.
        qputenv("QUILLMARK_WEBSITE_URL", "https://staging.example/site//");
        QCOMPARE(update_service::website_url(), QString("https://staging.example/site"));
    }
};

// Creates a QCoreApplication only, so these tests run without a display.
QTEST_GUILESS_MAIN(TestUpdateService)
#include "test_update_service.moc"
