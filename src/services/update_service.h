#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Finds, downloads, verifies and installs new versions of the program. Stateless free functions;
// `check` runs on the UI thread, `download_update` and `apply_update` on a worker.
//
// Packages are trusted only with an Ed25519 signature from the manifest's "signatures" member
// (per platform key, base64) over "quillmark-update-v1\n<platform>\n<version>\n<sha256 hex>\n
// <size>\n", checked against the keys built in (QUILLMARK_UPDATE_PUBKEYS) or given in the
// process environment variable of the same name (never in a .env file).
namespace update_service {

struct UpdateResult {
    bool available = false;
    QString version;
    QString download_url; // empty when the manifest has no package for this platform
    QString release_notes;
    QString platform;  // the manifest key the package was chosen by, e.g. "linux_appimage"
    QString signature; // base64, from the manifest's "signatures"; empty when missing

    bool operator==(const UpdateResult&) const = default;
};

// The product website (QUILLMARK_WEBSITE_URL from the process environment, else the built-in
// address), without trailing "/".
QString website_url();

// Asks `<website>/api/version` (5-second time-out). Absent on any failure; never raises.
std::optional<UpdateResult> check();

// The answer of `<website>/api/version` for this platform; absent when it is not a usable
// manifest (not JSON, no version, a member of the wrong type, a version that cannot be read).
std::optional<UpdateResult> parse_manifest(const QByteArray& body);

// The manifest key for this system: "macos", "windows", "linux_appimage" when APPIMAGE is set,
// else "linux_deb".
QString platform_key();

// -1, 0 or 1 as `a` is older than, equal to or newer than `b`; absent when either is not a
// version. Numeric dot-separated components, missing ones counting as 0; a pre-release ("a",
// "b", "rc" and a number) comes before its release.
std::optional<int> compare_versions(const QString& a, const QString& b);

// Downloads the package into `dest_dir` (default: the temporary folder's "quillmark-update")
// and verifies its signature; the verified file's path, or absent (nothing left behind).
std::optional<QString> download_update(const UpdateResult& result,
                                       const std::optional<QString>& dest_dir = std::nullopt);

// The signing keys in force: the environment's list when set, else the built-in one.
QList<QByteArray> trusted_keys();

// Whether this installation can replace itself: false without a signing key, since nothing
// could then pass verification.
bool can_apply_silently();

// Installs a package returned by download_update; false on any failure.
bool apply_update(const QString& local_path);

// Starts the new version where needed and ends the process.
[[noreturn]] void restart_app();

// Opens a web address in the default browser; anything but http and https is refused.
void open_download(const QString& url);

// The application bundle ("*.app") that contains `executable`, or empty outside a bundle.
QString find_app_bundle(const QString& executable);

} // namespace update_service
