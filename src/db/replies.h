#pragma once

#include "db/client.h"
#include "errors.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Reading the backend's answers: error texts, tokens' lifetimes, sessions. Whatever bytes
// arrive, these return a value or raise BackendError; they never read past the answer.
namespace client::replies {

// The parsed body of a 2xx answer, null for an empty one; raises BackendError when it is
// not JSON (trailing bytes after the value, a NUL included, make it not JSON).
nlohmann::json parse_body(long status, const QByteArray& body);

// The user-visible text of an error answer: the first of the shapes the services use.
BackendError error_from_reply(long status, const QByteArray& body);

// The `exp` claim of a JWT, without checking the signature (the service does that); 0 when
// the token cannot be read.
qint64 jwt_expiry(const QString& token);
// The `sub` claim (the user's id), unchecked likewise; empty when it cannot be read.
QString jwt_subject(const QString& token);

// The session of an auth answer, its lifetime counted from `now` (seconds since the epoch);
// nothing without both tokens.
std::optional<Session> session_from(const nlohmann::json& answer, qint64 now);

// Whether fewer than RENEWAL_MARGIN_SECONDS of the session's life remain at `now`.
bool is_near_expiry(const Session& session, qint64 now);

} // namespace client::replies
