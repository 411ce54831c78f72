#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

// The signed-in account's profile row; its text id is the authentication service's user id.
struct User {
    QString id;
    QString email;
    QString name = QString();
    std::optional<QString> last_sync_at = std::nullopt;
    std::optional<QString> last_sync_device = std::nullopt;

    bool operator==(const User&) const = default;
};

Q_DECLARE_METATYPE(User)
