#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The content of the session file: a JSON object with the two tokens.
namespace session_file {

struct Tokens {
    QString access_token;
    QString refresh_token;

    bool operator==(const Tokens&) const = default;
};

QByteArray serialize(const Tokens& tokens);

// The tokens of a file's content; nothing unless it is one JSON object holding both as texts.
std::optional<Tokens> parse(const QByteArray& content);

} // namespace session_file
