/*
 * Turns a pair of session tokens into JSON text and back. Parsing reports failure through an empty
 * optional instead of an exception, so damaged content and content without the tokens look alike
 * to the caller.
 */
#include "services/session_file.h"

#include <nlohmann/json.hpp>

namespace session_file {

QByteArray serialize(const Tokens& tokens) {
    const nlohmann::ordered_json content = {{"access_token", tokens.access_token.toStdString()},
                                            {"refresh_token", tokens.refresh_token.toStdString()}};
    return QByteArray::fromStdString(content.dump());
}

std::optional<Tokens> parse(const QByteArray& content) {
    // The last argument turns exceptions off: malformed text gives a discarded value, which is not
    // an object and so fails the next check.
    const nlohmann::json parsed =
        nlohmann::json::parse(content.begin(), content.end(), nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    const auto access = parsed.find("access_token");
    const auto refresh = parsed.find("refresh_token");
    if (access == parsed.end() || refresh == parsed.end() || !access->is_string() ||
        !refresh->is_string())
        return std::nullopt;
    return Tokens{QString::fromStdString(access->get<std::string>()),
                  QString::fromStdString(refresh->get<std::string>())};
}

} // namespace session_file
