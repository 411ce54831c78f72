/*
 * Turns the backend's answers into JSON values, errors and sessions, and reads claims out of
 * tokens. Raw bytes go through parse_bytes, which does not throw, so its callers decide what
 * broken JSON means: parse_body raises, error_from_reply falls back to a general message and
 * jwt_expiry gives 0. No state is kept, and the current time comes in as an argument.
 */
#include "db/replies.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace client::replies {
namespace {

// Seconds past this (some 34,000 years) are taken as this, so that adding the clock to a
// lifetime or subtracting it from an expiry cannot overflow.
constexpr qint64 SECONDS_LIMIT = qint64(1) << 40;

// Gives an empty string for a missing or non-text member and for a value that is no object,
// including a discarded parse, so callers need only test for emptiness.
QString text_member(const nlohmann::json& object, const char* name) {
    if (!object.is_object())
        return {};
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

nlohmann::json parse_bytes(const QByteArray& bytes) {
    return nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

// A number of seconds, clamped to +-SECONDS_LIMIT; nothing for a non-number or a NaN.
std::optional<qint64> seconds_of(const nlohmann::json& value) {
    // Unsigned comes first because is_number_integer is true for it as well, and a huge value read
    // as signed could turn negative.
    if (value.is_number_unsigned())
        return qint64(std::min<quint64>(value.get<quint64>(), SECONDS_LIMIT));
    if (value.is_number_integer())
        return std::clamp<qint64>(value.get<qint64>(), -SECONDS_LIMIT, SECONDS_LIMIT);
    // Clamping precedes the conversion, as casting an out-of-range double to an integer is
    // undefined.
    if (value.is_number_float() && !std::isnan(value.get<double>()))
        return qint64(
            std::clamp(value.get<double>(), -double(SECONDS_LIMIT), double(SECONDS_LIMIT)));
    return std::nullopt;
}

std::optional<qint64> seconds_member(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? std::nullopt : seconds_of(*it);
}

} // namespace

nlohmann::json parse_body(long status, const QByteArray& body) {
    if (body.trimmed().isEmpty())
        return nullptr;
    nlohmann::json parsed = parse_bytes(body);
    if (parsed.is_discarded())
        throw BackendError(QStringLiteral("The backend sent an answer that is not JSON"),
                           int(status));
    return parsed;
}

BackendError error_from_reply(long status, const QByteArray& body) {
    const nlohmann::json parsed = parse_bytes(body);
    QString message;
    // The first name with non-empty text wins, so an empty "message" still lets "msg" speak.
    for (const char* name : {"message", "msg", "error_description", "error"}) {
        message = text_member(parsed, name);
        if (!message.isEmpty())
            break;
    }
    if (message.isEmpty())
        message = QStringLiteral("The backend answered with status %1").arg(status);
    QString code;
    if (parsed.is_object()) {
        for (const char* name : {"code", "error_code"}) {
            const auto it = parsed.find(name);
            if (it == parsed.end())
                continue;
            // A code may be text or a number: 400 becomes "400". Other types leave it empty and
            // the next name is tried.
            if (it->is_string())
                code = QString::fromStdString(it->get<std::string>());
            else if (it->is_number_unsigned())
                code = QString::number(it->get<quint64>());
            else if (it->is_number_integer())
                code = QString::number(it->get<qint64>());
            if (!code.isEmpty())
                break;
        }
    }
    return BackendError(message, int(status), code, text_member(parsed, "details"));
}

namespace {

// Anything but three dot-separated parts gives null. The claims are the middle part, in unpadded
// base64url.
nlohmann::json jwt_claims(const QString& token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return nullptr;
    const QByteArray payload = QByteArray::fromBase64(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return parse_bytes(payload);
}

} // namespace

qint64 jwt_expiry(const QString& token) {
    const nlohmann::json claims = jwt_claims(token);
    // An unreadable token yields 0, which is_near_expiry treats as long expired.
    if (!claims.is_object())
        return 0;
    return seconds_member(claims, "exp").value_or(0);
}

QString jwt_subject(const QString& token) {
    return text_member(jwt_claims(token), "sub");
}

// Both tokens are required. With now at 1000, an expires_in of 3600 gives 4600, whatever
// expires_at says.
std::optional<Session> session_from(const nlohmann::json& answer, qint64 now) {
    const QString access = text_member(answer, "access_token");
    const QString refresh = text_member(answer, "refresh_token");
    if (access.isEmpty() || refresh.isEmpty())
        return std::nullopt;
    Session session;
    session.access_token = access;
    session.refresh_token = refresh;
    // A lifetime counted on our own clock does not suffer from a skewed one.
    if (const auto lifetime = seconds_member(answer, "expires_in"))
        session.expires_at = now + *lifetime;
    else if (const auto expiry = seconds_member(answer, "expires_at"))
        session.expires_at = *expiry;
    else
        session.expires_at = jwt_expiry(access);
    // The presence check must come first: indexing a const object with a missing key is undefined.
    if (answer.contains("user") && answer["user"].is_object())
        session.user = answer["user"];
    return session;
}

// With now at 1000, an expiry of 1059 is near and 1060 is not; a past expiry gives a negative
// difference and counts as near.
bool is_near_expiry(const Session& session, qint64 now) {
    return session.expires_at - now < RENEWAL_MARGIN_SECONDS;
}

} // namespace client::replies
