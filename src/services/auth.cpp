/*
 * Signs users in and out through the shared client and keeps the session file in step with the
 * client's tokens. Entry points that may gain or renew a session first install a listener that
 * rewrites or removes the file. The current-user calls then restore the saved tokens once, ask the
 * client who is signed in and load that user's profile row. Signing in or up goes from the
 * client's answer to the profile, then saves the tokens and records the event. The restore flag
 * and its error text are shared between threads under one mutex.
 */
#include "services/auth.h"

#include "db/client.h"
#include "db/replies.h"
#include "db/repository.h"
#include "errors.h"
#include "file_io.h"
#include "services/session_file.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <mutex>

Q_LOGGING_CATEGORY(lc_auth, "quillmark.auth")

namespace auth {
namespace {

// Held for the whole restore: a second thread asking meanwhile waits for its outcome instead of
// finding nobody signed in.
std::mutex g_restore_mutex;
// True once a restore has been tried, whatever its outcome. This flag and g_restore_error are read
// and written only with g_restore_mutex held.
bool g_restored = false;
QString g_restore_error;

void remove_session_file() {
    QFile::remove(session_file_path());
}

// A failed write is only logged, so the running session goes on; what suffers is the next start,
// which depends on this file.
void write_session_file(const QString& access_token, const QString& refresh_token) {
    if (!file_io::write_file_atomically(
            session_file_path(), session_file::serialize({access_token, refresh_token}), 0600))
        qCWarning(lc_auth, "could not write the session file");
}

// Every renewal spends the refresh token on disk; keep the file in step so the next start
// can restore.
void install_session_listener() {
    static std::once_flag installed;
    // Several entry points call this, possibly from different threads; call_once registers a
    // single listener and makes the others wait until it is in place.
    std::call_once(installed, [] {
        client::set_session_listener([](const std::optional<client::Session>& session) {
            if (session) {
                write_session_file(session->access_token, session->refresh_token);
            } else {
                remove_session_file();
                emit session_signal()->refused();
            }
        });
    });
}

// Only a refusal of the tokens themselves (4xx) or an unusable file is final.
bool refuses_the_session(const std::exception& error) {
    if (const auto* backend = dynamic_cast<const BackendError*>(&error))
        return backend->status() >= 400 && backend->status() < 500;
    return dynamic_cast<const NetworkError*>(&error) == nullptr &&
           dynamic_cast<const ConfigError*>(&error) == nullptr;
}

// Leaves no exception from the restore itself to the caller: a final failure deletes the file, a
// passing one keeps it and stores the reason. Without a file there is nothing to restore, and the
// attempt still counts as done.
void restore_session_once() {
    std::lock_guard lock(g_restore_mutex);
    if (g_restored)
        return;
    const QString path = session_file_path();
    try {
        if (QFile::exists(path)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw QuillmarkError(QStringLiteral("unreadable session file"));
            const std::optional<session_file::Tokens> tokens = session_file::parse(file.readAll());
            if (!tokens)
                throw QuillmarkError(QStringLiteral("malformed session file"));
            client::get_client().set_session(tokens->access_token, tokens->refresh_token);
        }
    } catch (const std::exception& error) {
        qCWarning(lc_auth, "could not restore the session: %s", error.what());
        if (refuses_the_session(error))
            remove_session_file();
        else
            g_restore_error = QString::fromUtf8(error.what());
    }
    // Set only now: whoever saw it set also sees the restored session.
    g_restored = true;
}

void persist_session() {
    try {
        // Reads the tokens back from the client instead of the sign-in response, so the file gets
        // the pair that is current after the profile calls.
        const std::optional<client::Session> session = client::get_client().get_session();
        if (session)
            write_session_file(session->access_token, session->refresh_token);
    } catch (const std::exception& error) {
        qCWarning(lc_auth, "could not persist the session: %s", error.what());
    }
}

// Failures are logged and swallowed, as the user is already signed in by then and the record is
// secondary.
void record_sync(const QString& user_id) {
    try {
        repository::record_sync_event(user_id, QString::fromLatin1(DEVICE),
                                      QString::fromLatin1(TRIGGER_SIGN_IN));
    } catch (const std::exception& error) {
        qCWarning(lc_auth, "could not record the sign-in: %s", error.what());
    }
}

QString user_text(const nlohmann::json& user, const char* name) {
    // The contains test must come before the indexing: operator[] on a const json object with a
    // missing key is undefined behaviour.
    if (!user.is_object() || !user.contains(name) || !user[name].is_string())
        return {};
    return QString::fromStdString(user[name].get<std::string>());
}

// An existing row wins: the entered e-mail and the name are used only to create a missing one, and
// the service's own e-mail goes before the entered one. A null user has no id and ends in the
// first throw.
User profile_for(const nlohmann::json& user, const QString& entered_email, const QString& name) {
    const QString id = user_text(user, "id");
    if (id.isEmpty())
        throw BackendError(QStringLiteral("The backend sent no user"));
    if (std::optional<User> profile = repository::get_user(id))
        return *profile;
    const QString email = user_text(user, "email");
    if (std::optional<User> profile =
            repository::upsert_user(id, email.isEmpty() ? entered_email : email, name))
        return *profile;
    throw BackendError(QStringLiteral("row not found"), 404);
}

} // namespace

SessionSignal* session_signal() {
    // Never deleted, so a thread still running during exit can emit on it.
    static SessionSignal* const instance = new SessionSignal;
    return instance;
}

QString restore_error() {
    std::lock_guard lock(g_restore_mutex);
    return g_restore_error;
}

QString stored_user_id() {
    QFile file(session_file_path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const std::optional<session_file::Tokens> tokens = session_file::parse(file.readAll());
    return tokens ? client::replies::jwt_subject(tokens->access_token) : QString();
}

// Acts only when an error was stored, so a successful or finally refused restore is not repeated.
void retry_restore() {
    std::lock_guard lock(g_restore_mutex);
    if (g_restore_error.isEmpty())
        return;
    g_restore_error.clear();
    g_restored = false;
}

// Creates the directory on each call, so writers need not do it themselves.
QString session_file_path() {
    const QString dir = QDir::homePath() + QStringLiteral("/.config/quillmark");
    QDir().mkpath(dir);
    return dir + QStringLiteral("/session.json");
}

std::optional<User> current_user() {
    // The listener goes in before the restore, so a renewal reported from then on reaches the
    // file.
    install_session_listener();
    restore_session_once();
    std::optional<nlohmann::json> user;
    try {
        user = client::get_client().get_user();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const QString id = user ? user_text(*user, "id") : QString();
    if (id.isEmpty())
        return std::nullopt;
    return repository::get_user(id);
}

std::optional<User> current_user_or_raise() {
    install_session_listener();
    restore_session_once();
    const std::optional<nlohmann::json> user = client::get_client().get_user();
    const QString id = user ? user_text(*user, "id") : QString();
    if (id.isEmpty())
        return std::nullopt;
    return repository::get_user(id);
}

std::optional<User> sign_up(const QString& email, const QString& password, const QString& name) {
    install_session_listener();
    const client::AuthResponse response =
        client::get_client().sign_up(email, password, {{"name", name.toStdString()}});
    // No session means that nothing is saved or recorded and no profile is looked up.
    if (!response.session)
        return std::nullopt;
    const User profile = profile_for(response.user.value_or(nlohmann::json()), email, name);
    persist_session();
    record_sync(profile.id);
    return profile;
}

User sign_in(const QString& email, const QString& password) {
    install_session_listener();
    const client::AuthResponse response =
        client::get_client().sign_in_with_password(email, password);
    const User profile = profile_for(response.user.value_or(nlohmann::json()), email, QString());
    persist_session();
    record_sync(profile.id);
    return profile;
}

void sign_out() {
    try {
        client::get_client().sign_out();
    } catch (...) {
        // The local file goes even if the service call failed; the bare throw then passes on the
        // original exception with its type intact.
        remove_session_file();
        throw;
    }
    remove_session_file();
}

void reset_for_tests() {
    std::lock_guard lock(g_restore_mutex);
    g_restored = false;
    g_restore_error.clear();
}

} // namespace auth
