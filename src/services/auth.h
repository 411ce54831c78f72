#pragma once

#include "models/user.h"

#include <QObject>
#include <QString>

#include <optional>

// Sign-up, sign-in and sign-out, the persisted session and the profile row. The session file
// ~/.config/quillmark/session.json (mode 0600) holds the two tokens; it is written after a
// sign-in, after a registration that yields a session and after every renewal of the tokens,
// and removed on sign-out, when the service refuses its tokens and when it is malformed. A
// backend that cannot be reached (or answers with a server fault) leaves it in place: an
// outage must not cost the user a valid session.
namespace auth {

// Announces, from whatever thread noticed it, that the service refused to renew the session:
// the user is signed out (the session file is already gone).
class SessionSignal final : public QObject {
    Q_OBJECT

signals:
    void refused();
};

SessionSignal* session_signal();

inline constexpr char DEVICE[] = "Desktop";
inline constexpr char TRIGGER_SIGN_IN[] = "sign_in";

QString session_file_path();

// Restores the persisted session (once per process), then returns the profile of the current
// session's user; nothing without a user or a profile. A failing profile read is raised.
std::optional<User> current_user();

// Why the first restore kept the session file without restoring it (backend unreachable, a
// server fault, no configuration): the error text; empty after any other outcome.
QString restore_error();

// The id of the account the session file belongs to, read from its access token without
// asking the service: which local store a start without the network shows. Empty without a
// readable session file.
QString stored_user_id();

// After a restore that failed for want of the backend, the next current_user() restores again
// (the backend is back).
void retry_restore();

// As current_user(), but a failure to ask the service is raised instead of reading as
// "nobody signed in", for callers that must not mistake an outage for an answer.
std::optional<User> current_user_or_raise();

// Nothing when the account must confirm its e-mail address before signing in.
std::optional<User> sign_up(const QString& email, const QString& password,
                            const QString& name = {});

// Raises the service's error (its message is what the sign-in dialog shows).
User sign_in(const QString& email, const QString& password);

// Ends the session with the service and removes the session file, also when the service
// call fails; that failure is raised afterwards.
void sign_out();

// Test seam: the next current_user() restores from the session file again, as a new
// process would.
void reset_for_tests();

} // namespace auth
