/*
 * Finds a newer release, downloads its package, verifies it and installs it. check() fetches a
 * JSON manifest, and parse_manifest() picks out the entries for this platform. download_update()
 * streams the package to a temporary file while hashing it, and gives it its final name only once
 * a signature over platform, version, hash and size verifies. The resulting path goes to
 * apply_update(), after which restart_app() ends the process. can_apply_silently() tells whether
 * keys and an installation that can be replaced are present; open_download() hands an address to
 * the desktop instead.
 */
#include "services/update_service.h"

#include "config.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef QUILLMARK_UPDATE_PUBKEYS
// A build can define this as a comma-separated list of base64 keys. trusted_keys() reads it when
// the environment variable of the same name is unset or blank.
#define QUILLMARK_UPDATE_PUBKEYS ""
#endif

namespace update_service {
namespace {

Q_LOGGING_CATEGORY(LOG, "quillmark.update_service")

constexpr char DEFAULT_WEBSITE_URL[] = "https://quillmark.app";
// First line of every signed message. It binds a signature to this use, so one made with the same
// key over other data does not verify here. Changing it makes existing signatures fail.
constexpr char SIGNATURE_CONTEXT[] = "quillmark-update-v1";
// Limits the whole manifest request, connecting included. Package downloads have no total limit,
// only one for connecting and one for stalling.
constexpr long CHECK_TIMEOUT_MS = 5000;
// 1 MiB. The manifest is collected in memory, whereas a package, capped at 1 GiB below, goes
// straight to disk.
constexpr curl_off_t MAX_MANIFEST_BYTES = 1 << 20;
constexpr curl_off_t MAX_PACKAGE_BYTES = curl_off_t(1) << 30;
constexpr long STALL_SECONDS = 60; // a download that moves no byte for this long is abandoned
constexpr int ED25519_KEY_BYTES = 32;
constexpr int ED25519_SIGNATURE_BYTES = 64;

void init_curl() {
    // libcurl's global setup has to be done before handles are used. call_once makes threads that
    // arrive together wait until the first has finished it.
    static std::once_flag ready;
    std::call_once(ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// Manifests and packages come over HTTPS; plain HTTP only from this machine.
bool allowed_address(const QString& address) {
    return config::https_or_loopback(address);
}

// curl follows redirects by itself, and its protocol lists admit plain HTTP, so the address
// finally reached is put to the same rule as the one asked for.
bool effective_address_allowed(CURL* handle) {
    char* effective = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
    return effective && allowed_address(QString::fromUtf8(effective));
}

void common_options(CURL* handle, const QByteArray& url) {
    static const QByteArray user_agent = QByteArray("Quillmark/") + config::APP_VERSION;
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    // Keeps libcurl from using signals for its timeouts, which matters in a program with several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.constData());
}

struct Body {
    QByteArray data;
};

// curl calls this for each piece received and treats a return value other than the piece's size as
// an error. Counting here makes the cap hold even when the server announces no length.
size_t append_capped(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<Body*>(target);
    if (body->data.size() + qsizetype(size * count) > MAX_MANIFEST_BYTES)
        return 0; // aborts the transfer
    body->data.append(data, qsizetype(size * count));
    return size * count;
}

std::optional<QByteArray> fetch_manifest(const QString& address) {
    if (!allowed_address(address))
        return std::nullopt;
    init_curl();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return std::nullopt;
    const QByteArray url = address.toUtf8();
    Body body;
    common_options(curl.get(), url);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, CHECK_TIMEOUT_MS);
    curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, MAX_MANIFEST_BYTES);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_capped);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl.get()) != CURLE_OK)
        return std::nullopt;
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // For curl an error page is a completed transfer, so the status must be checked separately or
    // its text would be handed on as a manifest.
    if (status < 200 || status >= 300 || !effective_address_allowed(curl.get()))
        return std::nullopt;
    return body.data;
}

// Member `key` of `object` as text: `fallback` when absent, nothing when of another type.
std::optional<QString> text_member(const nlohmann::json& object, const char* key,
                                   const QString& fallback = {}) {
    const auto found = object.find(key);
    if (found == object.end())
        return fallback;
    if (!found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// Release parts are kept as numbers, so 1.10 orders after 1.9. The pre-release pair is rank, then
// number, and compares in that order.
struct ParsedVersion {
    QList<qulonglong> release;
    // Absent for a final release, which orders after all of its pre-releases.
    std::optional<std::pair<int, qulonglong>> pre;
};

// "v1.2.0-rc.3" gives release 1, 2, 0 and pre-release (2, 3); "1.2b" gives 1, 2 and (1, 0), a
// missing number counting as 0. Text that does not fit the pattern as a whole gives nothing.
std::optional<ParsedVersion> parse_version(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(^v?(\d+(?:\.\d+)*)(?:[-_.]?(a|alpha|b|beta|c|rc|pre|preview)[-_.]?(\d*))?$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    ParsedVersion version;
    for (const QString& part : match.captured(1).split('.')) {
        bool ok = false;
        // A part too large for 64 bits rejects the whole version instead of being compared as a
        // wrong number.
        version.release.append(part.toULongLong(&ok));
        if (!ok)
            return std::nullopt;
    }
    if (match.hasCaptured(2)) {
        const QString tag = match.captured(2).toLower();
        // Alpha is 0, beta 1, and c, rc, pre and preview share 2, so "1.0c1" and "1.0rc1" compare
        // as equal.
        const int rank = tag.startsWith('a') ? 0 : tag.startsWith('b') ? 1 : 2;
        bool ok = true;
        const qulonglong number =
            match.captured(3).isEmpty() ? 0 : match.captured(3).toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        version.pre = std::make_pair(rank, number);
    }
    return version;
}

// The folder must be ours alone: anyone else able to write there could swap a verified package
// before it is installed.
bool private_folder(const QString& path) {
    // mkpath also succeeds when the folder already exists, so the checks below have to cover a
    // folder created by somebody else.
    if (!QDir().mkpath(path))
        return false;
    const QByteArray name = QFile::encodeName(path);
    // lstat does not follow links: a symbolic link at this path fails the directory test even when
    // it points to a directory.
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
        return false;
    // 022 are the write bits of group and others. Mode 0755 is accepted as it is; 0775 is narrowed
    // to 0700, and the folder is refused if that fails.
    return (info.st_mode & 022) == 0 || ::chmod(name.constData(), 0700) == 0;
}

// The package's file name: the address's last path segment, else "quillmark-<version>"; never
// anything that leads out of the download folder.
std::optional<QString> package_name(const QString& address, const QString& version) {
    // The path is split while still percent-encoded, so an encoded slash shows up only after
    // decoding. A last segment "..%2Fx" becomes "../x" and is refused below.
    const QString path = QUrl(address).path(QUrl::FullyEncoded);
    QString name = QUrl::fromPercentEncoding(path.section('/', -1).toUtf8());
    if (name.isEmpty())
        name = QStringLiteral("quillmark-") + version;
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains('/') ||
        name.contains('\\'))
        return std::nullopt;
    for (const QChar c : name)
        if (c.unicode() < 0x20)
            return std::nullopt;
    return name;
}

// State shared by download_update() and curl's write callback. The digest is borrowed from its
// owner there; `size` counts the bytes written and hashed, and later becomes part of the signed
// message.
struct Download {
    int fd = -1;
    curl_off_t size = 0;
    EVP_MD_CTX* digest = nullptr;
    bool failed = false;
};

size_t write_package(char* data, size_t size, size_t count, void* target) {
    auto* download = static_cast<Download*>(target);
    const size_t bytes = size * count;
    if (download->size + curl_off_t(bytes) > MAX_PACKAGE_BYTES)
        return 0;
    size_t written = 0;
    // write may take fewer bytes than offered or be interrupted by a signal, so it is repeated
    // until the whole piece is in the file.
    while (written < bytes) {
        const ssize_t n = ::write(download->fd, data + written, bytes - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            download->failed = true;
            return 0;
        }
        written += size_t(n);
    }
    // Hashing each piece as it is written avoids reading the file again, and `size` grows only
    // after both steps succeed.
    if (EVP_DigestUpdate(download->digest, data, bytes) != 1) {
        download->failed = true;
        return 0;
    }
    download->size += curl_off_t(bytes);
    return bytes;
}

// One matching key is enough, so old and new keys can be listed side by side while signing moves
// from one to the other. A key OpenSSL cannot load is passed over, and an empty list verifies
// nothing.
bool verify_signature(const QByteArray& message, const QByteArray& signature) {
    for (const QByteArray& key : trusted_keys()) {
        std::unique_ptr<EVP_PKEY, KeyDeleter> public_key(EVP_PKEY_new_raw_public_key(
            EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
            size_t(key.size())));
        std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
        // The digest argument stays null because Ed25519 does its own hashing and takes the
        // message in a single call.
        if (!public_key || !context ||
            EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, public_key.get()) != 1)
            continue;
        if (EVP_DigestVerify(context.get(),
                             reinterpret_cast<const unsigned char*>(signature.constData()),
                             size_t(signature.size()),
                             reinterpret_cast<const unsigned char*>(message.constData()),
                             size_t(message.size())) == 1)
            return true;
    }
    return false;
}

QString appimage_path() {
    // The AppImage runtime sets this variable to the path of the image file; elsewhere it is
    // normally unset, and an empty path stands for "not an AppImage".
    return qEnvironmentVariable("APPIMAGE");
}

bool copy_tree(const QString& from, const QString& to) {
    std::error_code error;
    // Links are copied as links, since following them would duplicate their targets and change the
    // bundle's structure. The error_code form reports file system errors without throwing.
    std::filesystem::copy(
        QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
        error);
    return !error;
}

// Mounts the disk image, replaces the running bundle with the image's first bundle, unmounts.
[[maybe_unused]] bool install_disk_image(const QString& image) {
    const QString bundle = find_app_bundle(QCoreApplication::applicationFilePath());
    if (bundle.isEmpty())
        return false;
    QTemporaryDir mount_point(QDir::tempPath() + QStringLiteral("/quillmark-update-XXXXXX"));
    if (!mount_point.isValid())
        return false;
    // Never remove it recursively: it may still hold the mounted image.
    mount_point.setAutoRemove(false);
    // Waits for the tool to finish; the image can be read at the mount point only after exit code
    // 0.
    const int attached =
        QProcess::execute(QStringLiteral("hdiutil"), {"attach", "-nobrowse", "-quiet",
                                                      "-mountpoint", mount_point.path(), image});
    if (attached != 0) {
        QDir().rmdir(mount_point.path());
        return false;
    }
    bool installed = false;
    const QStringList bundles =
        QDir(mount_point.path()).entryList({QStringLiteral("*.app")}, QDir::Dirs, QDir::Name);
    if (!bundles.isEmpty()) {
        const QString source = mount_point.path() + '/' + bundles.first();
        // The copy does not overwrite existing files, so the old bundle has to be gone first, and
        // nothing is copied if removing it fails.
        installed = QDir(bundle).removeRecursively() && copy_tree(source, bundle);
    }
    QProcess::execute(QStringLiteral("hdiutil"), {"detach", "-quiet", mount_point.path()});
    // rmdir removes only an empty directory, so if detaching failed the mounted image is left
    // alone.
    QDir().rmdir(mount_point.path());
    return installed;
}

// Streams the package into a new file beside the target and renames it over the target:
// Linux refuses to open a running executable for writing, the old program keeps running from
// the old file until it ends, and a package of up to 1 GiB is never held in memory.
bool copy_over(const QString& package, const QString& target) {
    constexpr size_t CHUNK_BYTES = 1 << 20;
    const int source = ::open(QFile::encodeName(package).constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return false;
    // The temporary file must be in the target's folder, because rename cannot move a file across
    // file systems.
    QByteArray temp = QFile::encodeName(target) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        ::close(source);
        return false;
    }
    std::vector<char> buffer(CHUNK_BYTES);
    // mkstemp creates the file readable and writable by its owner only; without this the new
    // program could not be executed.
    bool ok = ::fchmod(fd, 0755) == 0;
    while (ok) {
        const ssize_t n = ::read(source, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Zero is the end of the package and counts as success; a negative value is a read
            // error.
            ok = n == 0;
            break;
        }
        for (ssize_t written = 0; ok && written < n;) {
            const ssize_t w = ::write(fd, buffer.data() + written, size_t(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            written += ok ? w : 0;
        }
    }
    ::close(source);
    // The data is flushed to disk before the rename, so that after a crash the target's name does
    // not stand for a half-written program.
    ok = ok && ::fsync(fd) == 0;
    // close comes first in the expression, so the descriptor is released even when an earlier step
    // failed.
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.constData(), QFile::encodeName(target).constData()) == 0;
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}

bool replace_appimage(const QString& package, const QString& appimage) {
    const QFileInfo target(appimage);
    // Renaming over a link would replace the link itself, so its target is looked up first. A
    // dangling link gives an empty path and the replacement fails.
    const QString path = target.isSymLink() ? target.canonicalFilePath() : appimage;
    return !path.isEmpty() && copy_over(package, path);
}

} // namespace

QString website_url() {
    QString url = qEnvironmentVariable("QUILLMARK_WEBSITE_URL").trimmed();
    if (url.isEmpty())
        url = QString::fromLatin1(DEFAULT_WEBSITE_URL);
    // check() appends a path that begins with a slash, so trailing ones are cut off here.
    while (url.endsWith('/'))
        url.chop(1);
    return url;
}

// The key selects this platform's address and signature in the manifest and is part of the signed
// message, so the publishing side has to use the same strings.
QString platform_key() {
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_WIN)
    return QStringLiteral("windows");
#else
    return appimage_path().isEmpty() ? QStringLiteral("linux_deb")
                                     : QStringLiteral("linux_appimage");
#endif
}

// Negative, zero or positive as `a` is older than, equal to or newer than `b`; nothing when either
// cannot be parsed.
std::optional<int> compare_versions(const QString& a, const QString& b) {
    const std::optional<ParsedVersion> left = parse_version(a);
    const std::optional<ParsedVersion> right = parse_version(b);
    if (!left || !right)
        return std::nullopt;
    const qsizetype length = std::max(left->release.size(), right->release.size());
    // Missing parts count as 0, so "1.2" equals "1.2.0" and is older than "1.2.1".
    for (qsizetype i = 0; i < length; ++i) {
        const qulonglong x = left->release.value(i, 0);
        const qulonglong y = right->release.value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (left->pre == right->pre)
        return 0;
    // Exactly one side is a pre-release here, and it is the older one: "2.0rc1" comes before
    // "2.0".
    if (!left->pre || !right->pre)
        return left->pre ? -1 : 1;
    // Rank decides before number: beta 5 is (1, 5) and comes before rc 1, which is (2, 1).
    return *left->pre < *right->pre ? -1 : 1;
}

std::optional<UpdateResult> parse_manifest(const QByteArray& body) {
    // Invalid UTF-8 makes the parser fail, as it should.
    const auto json =
        nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("version"))
        return std::nullopt;
    // Stands in for an absent member. It needs a name because the references below may bind to it
    // and are used until the end of the function.
    const nlohmann::json empty = nlohmann::json::object();
    const auto urls_member = json.find("download_urls");
    const auto signatures_member = json.find("signatures");
    const nlohmann::json& urls = urls_member == json.end() ? empty : *urls_member;
    const nlohmann::json& signatures = signatures_member == json.end() ? empty : *signatures_member;
    if (!urls.is_object() || !signatures.is_object())
        return std::nullopt;

    UpdateResult result;
    result.platform = platform_key();
    const QByteArray platform = result.platform.toUtf8();
    // A member that is absent gives empty text, while one of another type rejects the manifest. A
    // release without a package for this platform therefore still parses, with an empty address
    // that download_update() refuses.
    const auto version = text_member(json, "version");
    const auto notes = text_member(json, "release_notes");
    const auto url = text_member(urls, platform.constData());
    const auto signature = text_member(signatures, platform.constData());
    if (!version || !notes || !url || !signature)
        return std::nullopt;
    const std::optional<int> order =
        compare_versions(*version, QString::fromLatin1(config::APP_VERSION));
    if (!order)
        return std::nullopt;
    // An equal or older version still gives a complete result, only with `available` false.
    result.available = *order > 0;
    result.version = *version;
    result.download_url = *url;
    result.release_notes = *notes;
    result.signature = *signature;
    return result;
}

// Nothing means that no usable answer was obtained, which differs from a result saying that no
// newer version is available.
std::optional<UpdateResult> check() {
    try {
        const std::optional<QByteArray> body =
            fetch_manifest(website_url() + QStringLiteral("/api/version"));
        return body ? parse_manifest(*body) : std::nullopt;
    } catch (const std::exception& error) {
        qCWarning(LOG, "update check failed: %s", error.what());
        return std::nullopt;
    }
}

QList<QByteArray> trusted_keys() {
    // A non-blank variable replaces the built-in list instead of adding to it, even if none of its
    // entries turns out to be usable.
    QByteArray list = qgetenv("QUILLMARK_UPDATE_PUBKEYS").trimmed();
    if (list.isEmpty())
        list = QByteArray(QUILLMARK_UPDATE_PUBKEYS);
    QList<QByteArray> keys;
    for (const QByteArray& entry : list.split(',')) {
        if (entry.trimmed().isEmpty())
            continue;
        // Decoding stops at the first invalid character; the lenient default would skip it and
        // could yield a different key.
        const auto decoded = QByteArray::fromBase64Encoding(
            entry.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && decoded.decoded.size() == ED25519_KEY_BYTES)
            keys.append(decoded.decoded);
        else
            qCWarning(LOG, "ignoring an update signing key that is not a base64 Ed25519 key");
    }
    return keys;
}

std::optional<QString> download_update(const UpdateResult& result,
                                       const std::optional<QString>& dest_dir) {
    if (result.download_url.isEmpty() || !allowed_address(result.download_url))
        return std::nullopt;
    const QString folder =
        dest_dir.value_or(QDir::tempPath() + QStringLiteral("/quillmark-update"));
    const std::optional<QString> name = package_name(result.download_url, result.version);
    if (!name || !private_folder(folder))
        return std::nullopt;
    const QString final_path = QDir(folder).filePath(*name);
    // Beside the final path, so that the closing rename stays within one file system. mkstemp
    // overwrites the X's in this buffer, which afterwards holds the real name.
    QByteArray temp_path = QFile::encodeName(final_path) + ".part-XXXXXX";

    init_curl();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
    if (!curl || !digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    Download download;
    download.digest = digest.get();
    download.fd = ::mkstemp(temp_path.data());
    if (download.fd < 0)
        return std::nullopt;

    const QByteArray url = result.download_url.toUtf8();
    common_options(curl.get(), url);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    // Together with the next option this gives up when the speed stays below one byte per second
    // for STALL_SECONDS, while a slow but moving download may take as long as it needs.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, STALL_SECONDS);
    curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, MAX_PACKAGE_BYTES);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write_package);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &download);
    const CURLcode code = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    bool ok = code == CURLE_OK && !download.failed && status >= 200 && status < 300 &&
              effective_address_allowed(curl.get());
    // fsync and close stand on the left of the conjunction so that they run after a failed
    // transfer too, and their own errors count as failures.
    ok = ::fsync(download.fd) == 0 && ok;
    ok = ::close(download.fd) == 0 && ok;

    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hash_size = 0;
    ok = ok && EVP_DigestFinal_ex(digest.get(), hash, &hash_size) == 1;
    if (ok) {
        const auto signature = QByteArray::fromBase64Encoding(
            result.signature.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        const QString platform = result.platform.isEmpty() ? platform_key() : result.platform;
        // Five lines, each ending in a newline: context, platform, version, SHA-256 in lower-case
        // hex and size in decimal. The signer must produce exactly these bytes. Including platform
        // and version keeps a properly signed package from being offered as another release or for
        // another system.
        const QByteArray message =
            QByteArray(SIGNATURE_CONTEXT) + '\n' + platform.toUtf8() + '\n' +
            result.version.toUtf8() + '\n' +
            QByteArray(reinterpret_cast<const char*>(hash), int(hash_size)).toHex() + '\n' +
            QByteArray::number(qint64(download.size)) + '\n';
        // A missing signature, invalid base64 or a wrong length fails here, before any key is
        // tried.
        ok = !result.signature.isEmpty() && signature &&
             signature.decoded.size() == ED25519_SIGNATURE_BYTES &&
             verify_signature(message, signature.decoded);
        if (!ok)
            qCWarning(LOG, "the downloaded package failed verification and was deleted");
    }
    // The final name is given only to a verified package; rename replaces an earlier file of that
    // name in one step.
    if (ok && std::rename(temp_path.constData(), QFile::encodeName(final_path).constData()) == 0)
        return final_path;
    ::unlink(temp_path.constData());
    // A stale package of the same name must not pass for this one either.
    QFile::remove(final_path);
    return std::nullopt;
}

bool can_apply_silently() {
    // Without a signing key every package fails verification: offer the download page.
    if (trusted_keys().isEmpty())
        return false;
#if defined(Q_OS_WIN)
    return true;
#elif defined(Q_OS_MACOS)
    // The program can be replaced only when it runs from inside an application bundle.
    return !find_app_bundle(QCoreApplication::applicationFilePath()).isEmpty();
#else
    // Only an AppImage can be replaced by this process; with the "linux_deb" key the answer is
    // false.
    return !appimage_path().isEmpty();
#endif
}

bool apply_update(const QString& local_path) {
    try {
#if defined(Q_OS_WIN)
        // True means that the installer was started, not that it has finished.
        return QProcess::startDetached(local_path, {QStringLiteral("/S")});
#elif defined(Q_OS_MACOS)
        return install_disk_image(local_path);
#else
        const QString appimage = appimage_path();
        // The running program stays the old one after success; the new file is used from the next
        // start.
        return !appimage.isEmpty() && replace_appimage(local_path, appimage);
#endif
    } catch (const std::exception& error) {
        qCWarning(LOG, "installing the update failed: %s", error.what());
        return false;
    }
}

// Does not return. On macOS and for an AppImage the new instance is launched before this process
// ends; on Windows nothing is launched here.
void restart_app() {
#if defined(Q_OS_MACOS)
    const QString bundle = find_app_bundle(QCoreApplication::applicationFilePath());
    if (!bundle.isEmpty())
        QProcess::startDetached(QStringLiteral("open"), {bundle});
#elif !defined(Q_OS_WIN)
    const QString appimage = appimage_path();
    if (!appimage.isEmpty())
        QProcess::startDetached(appimage, {});
#endif
    // Ending here rather than unwinding spares worker threads from static destructors.
    std::fflush(nullptr);
    // _Exit runs no exit handlers and need not flush C streams, hence the fflush just before it.
    std::_Exit(0);
}

void open_download(const QString& url) {
    // Only web addresses go to the desktop, since openUrl would pass other schemes, such as file,
    // to whatever program is registered for them.
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return;
    QDesktopServices::openUrl(address);
}

QString find_app_bundle(const QString& executable) {
    // Links are resolved first, so a program started through a link outside the bundle still finds
    // it. A path that does not exist resolves to an empty one.
    const QString resolved = QFileInfo(executable).canonicalFilePath();
    if (resolved.isEmpty())
        return {};
    QDir dir = QFileInfo(resolved).dir();
    while (true) {
        // Climbs to the nearest enclosing folder with this ending: from
        // Demo.app/Contents/MacOS/demo it passes MacOS and Contents and stops at Demo.app.
        if (dir.dirName().endsWith(QLatin1String(".app")))
            return dir.absolutePath();
        // cdUp fails at the root, which ends the loop for a program outside any bundle.
        if (!dir.cdUp())
            return {};
    }
}

} // namespace update_service
