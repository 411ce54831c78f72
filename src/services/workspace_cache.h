#pragma once

#include "models/records.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

class LocalStore;

// The workspace as the window shows it, read from the backend and kept in the account's local
// store, so that the next start paints it before (or without) the network. Kept rows carry the
// writes still waiting in the outbox. The functions run on the data thread.
namespace workspace_cache {

struct Workspace {
    QList<Topic> topics;
    QList<RoadmapItem> items; // of all the topics, by item_order then id

    bool operator==(const Workspace&) const = default;
};

struct TopicItems {
    QList<RoadmapItem> items;
    QMap<qint64, ComprehensionTask> tasks; // the newest comprehension task by item id

    bool operator==(const TopicItems&) const = default;
};

// The newest task of a type (highest id), as the card and the reader show them.
std::optional<ComprehensionTask> newest_task(const QList<ComprehensionTask>& tasks,
                                             const QString& task_type);

// What the store holds; nothing before the first read was kept.
std::optional<Workspace> cached(const LocalStore& store);
std::optional<TopicItems> cached_topic(const LocalStore& store, qint64 topic_id);

// Reads from the backend (the topics once, their items once) and keeps the answer.
Workspace fetch(LocalStore& store);
// A topic's items and their tasks (tasks that cannot be read are left out: the cards are still
// the right cards); kept as well.
TopicItems fetch_topic(LocalStore& store, qint64 topic_id);

// The reminder settings and the dismissed tips, kept the same way: reminders run and dismissed
// tips stay away on a start without the network.
std::optional<ReminderSettings> cached_reminder_settings(const LocalStore& store);
std::optional<ReminderSettings> fetch_reminder_settings(LocalStore& store);
void keep_reminder_settings(LocalStore& store, const std::optional<ReminderSettings>& settings);
// With the dismissals still waiting in the outbox.
QSet<QString> cached_dismissed_tips(const LocalStore& store);
QSet<QString> fetch_dismissed_tips(LocalStore& store);

} // namespace workspace_cache
