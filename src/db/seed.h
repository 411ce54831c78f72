#pragma once

#include <QList>
#include <QString>

namespace client {
class Client;
}

// Built-in starter content: a topic with its ordered items and their comprehension tasks.
namespace seed {

struct SeedItem {
    QString title;
    QString body;
    int order = 0;
    int estimated_minutes = 0;
    QString task; // empty: the item gets no task
};

struct SeedTopic {
    QString name;
    QString description;
    QString color = QStringLiteral("#1A73E8");
    QList<SeedItem> items;
};

// Inserts the topic, then its items in one request and their tasks in another, for `user_id`,
// and returns the new topic's id. When the user already has a topic of that exact
// name, inserts nothing and returns that topic's id. Errors reach the caller.
qint64 seed_topic(client::Client& client, const QString& user_id, const SeedTopic& topic_data);

// Gives the account the topic once in its life: claims the account's seeded flag (stored with
// its users row) and, only when this call set it, seeds as seed_topic does. Whether it seeded.
// A topic deleted or renamed afterwards is never given again. Errors reach the caller; one that
// strikes after the claim leaves the account without (part of) the topic rather than with two.
bool seed_once(client::Client& client, const QString& user_id, const SeedTopic& topic_data);

} // namespace seed
