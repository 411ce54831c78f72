/*
 * Each read here goes through a JSON body kept as text in the LocalStore: a snapshot is parsed,
 * changed in memory, written back whole and converted to records. The fetch functions ask the
 * repository first, put its rows into the kept body, lay the outbox entries on top, keep the
 * result and answer from it, so that a later cached call shows the same rows. Topics, items and
 * dismissed tips share one snapshot, which is why writers start from the kept body and replace
 * only their own members. Tasks have a snapshot per topic and the reminder settings one of their
 * own, and neither of these passes through the outbox merge. A repository read that throws leaves
 * the kept data as it was, and only the tasks read is caught here.
 */
#include "services/workspace_cache.h"

#include "db/repository.h"
#include "services/local_store.h"
#include "services/outbox.h"

#include <QLoggingCategory>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lc_cache, "quillmark.workspace_cache")

namespace workspace_cache {
namespace {

using nlohmann::json;

// The name comes from the outbox, so this snapshot and the outbox code agree on one key. The
// topics, the items and the dismissed tips all live under it.
QString workspace_key() {
    return QString::fromLatin1(outbox::WORKSPACE_SNAPSHOT);
}

// A snapshot apart from the workspace, so keeping the settings never rewrites topics, items or
// tips.
QString reminder_settings_key() {
    return QStringLiteral("reminder_settings");
}

// One snapshot per topic: topic 42 is kept under "tasks:42", and refreshing it leaves the tasks of
// other topics alone.
QString tasks_key(qint64 topic_id) {
    return QStringLiteral("tasks:%1").arg(topic_id);
}

// Never throws on bad text. A missing snapshot gives a null value and malformed JSON gives a
// discarded one; neither is an object or an array, so callers must test the type before they use a
// member.
json parsed(const std::optional<QByteArray>& bytes) {
    return bytes ? json::parse(bytes->toStdString(), nullptr, false) : json();
}

// Order for display: item_order first, then id to settle ties, with a missing id counting as 0.
// Items (order 2, id 9), (order 2, id 4) and (order 1, id 30) come out as 30, 4, 9.
bool comes_first(const RoadmapItem& a, const RoadmapItem& b) {
    if (a.item_order != b.item_order)
        return a.item_order < b.item_order;
    return a.id.value_or(0) < b.id.value_or(0);
}

// Record is deduced from the converter passed in, so the call chooses the type. Anything but an
// array, including the null of a missing snapshot, gives an empty list.
template <class Record>
QList<Record> records(const json& rows, Record (*convert)(const json&)) {
    QList<Record> out;
    if (!rows.is_array())
        return out;
    for (const json& row : rows) {
        // The try is inside the loop so that a row the converter refuses costs only itself; around
        // the loop, it would drop all the rows after it.
        try {
            out.append(convert(row));
        } catch (const std::exception& error) {
            qCWarning(lc_cache, "skipping a kept row: %s", error.what());
        }
    }
    return out;
}

// The reverse of records, with the row_of overload chosen by the record type. It starts from an
// explicit array, so an empty list is kept as [] and not as null; fetch_topic merges only into an
// "items" member that is an array.
template <class Record>
json rows_of(const QList<Record>& list) {
    json rows = json::array();
    for (const Record& record : list)
        rows.push_back(repository::row_of(record));
    return rows;
}

// The body must be an object, since value() throws on other types. A missing member counts as an
// empty list. Topics stay in row order, while items are sorted here, so code that adds item rows
// to a body may simply append them.
Workspace to_workspace(const json& body) {
    Workspace workspace;
    workspace.topics = records(body.value("topics", json::array()), repository::to_topic);
    workspace.items = records(body.value("items", json::array()), repository::to_item);
    std::stable_sort(workspace.items.begin(), workspace.items.end(), comes_first);
    return workspace;
}

// The backend's rows with what still waits in the outbox on top.
json with_waiting_writes(json body, const LocalStore& store) {
    // The body is the function's own copy and the store is only read, so the entries stay in the
    // outbox. They are applied in the order the store lists them, each on the result of those
    // before it. An entry that cannot be decoded or applied is logged and the next one still gets
    // its turn.
    for (const auto& entry : store.outbox()) {
        try {
            outbox::apply_locally(outbox::decode(entry.second), body);
        } catch (const std::exception& error) {
            qCWarning(lc_cache, "an outbox entry left out: %s", error.what());
        }
    }
    return body;
}

// Groups the tasks by item, then lets newest_task choose within each group. If item 7 has
// comprehension tasks 3 and 8 and a task 9 of another type, it maps to task 8. An item without a
// comprehension task gets no entry at all, so callers must look it up rather than count on it.
QMap<qint64, ComprehensionTask> newest_by_item(const QList<ComprehensionTask>& tasks) {
    QMap<qint64, QList<ComprehensionTask>> grouped;
    for (const ComprehensionTask& task : tasks)
        grouped[task.item_id].append(task);
    QMap<qint64, ComprehensionTask> newest;
    for (auto it = grouped.cbegin(); it != grouped.cend(); ++it)
        if (const auto task = newest_task(*it, QString::fromLatin1(TASK_TYPE_COMPREHENSION)))
            newest.insert(it.key(), *task);
    return newest;
}

// Tolerates a body that is no object, a missing member and ids that are not strings: these add
// nothing to the set. An id listed twice appears once.
QSet<QString> dismissed_in(const json& body) {
    QSet<QString> ids;
    const json dismissed = body.is_object() ? body.value(outbox::DISMISSED_TIPS, json()) : json();
    if (dismissed.is_array())
        for (const json& id : dismissed)
            if (id.is_string())
                ids.insert(QString::fromStdString(id.get<std::string>()));
    return ids;
}

// Gives an empty object when nothing usable is kept, so that callers can assign members straight
// away. It does not tell "never read" from "empty"; cached makes that distinction by looking for
// "topics".
json kept_workspace(const LocalStore& store) {
    json body = parsed(store.snapshot(workspace_key()));
    return body.is_object() ? body : json::object();
}

// Writes the whole body, so a caller that did not start from the kept one would lose the members
// it left out.
void keep_workspace(LocalStore& store, const json& body) {
    store.put_snapshot(workspace_key(), QByteArray::fromStdString(body.dump()));
}

} // namespace

// Compares ids, not dates, and counts a missing id as 0. The comparison is strict, so of two
// matching tasks with equal ids the first in the list wins. Absent when no task has the wanted
// type.
std::optional<ComprehensionTask> newest_task(const QList<ComprehensionTask>& tasks,
                                             const QString& task_type) {
    std::optional<ComprehensionTask> newest;
    for (const ComprehensionTask& task : tasks)
        if (task.task_type == task_type &&
            (!newest || task.id.value_or(0) > newest->id.value_or(0)))
            newest = task;
    return newest;
}

std::optional<Workspace> cached(const LocalStore& store) {
    const json body = parsed(store.snapshot(workspace_key()));
    // An object alone is not enough: fetch_dismissed_tips may have kept a body that holds only
    // tips. Without the test for "topics", that body would pass for a workspace with no topics
    // instead of one not read yet.
    if (!body.is_object() || !body.contains("topics"))
        return std::nullopt;
    return to_workspace(body);
}

// Absent only when no workspace is kept. A topic the workspace does not know gives empty items,
// and a topic whose tasks were never kept gives its items with an empty task map. The items keep
// the sorted order that cached gives them.
std::optional<TopicItems> cached_topic(const LocalStore& store, qint64 topic_id) {
    const std::optional<Workspace> workspace = cached(store);
    if (!workspace)
        return std::nullopt;
    TopicItems topic;
    for (const RoadmapItem& item : workspace->items)
        if (item.topic_id == topic_id)
            topic.items.append(item);
    topic.tasks =
        newest_by_item(records(parsed(store.snapshot(tasks_key(topic_id))), repository::to_task));
    return topic;
}

// Both repository reads come before any write, so if either throws, the exception reaches the
// caller and the earlier snapshot stays in use.
Workspace fetch(LocalStore& store) {
    Workspace workspace;
    workspace.topics = repository::get_all_topics();
    QList<qint64> ids;
    // A topic without an id has no items to ask for; it is still kept and returned.
    for (const Topic& topic : std::as_const(workspace.topics))
        if (topic.id)
            ids.append(*topic.id);
    workspace.items = repository::get_items_of_topics(ids);
    // What else is kept there (the dismissed tips) stays.
    json body = kept_workspace(store);
    // Only these two members are replaced. The backend's lists take the place of the old ones
    // whole, so rows that it no longer returns disappear.
    body["topics"] = rows_of(workspace.topics);
    body["items"] = rows_of(workspace.items);
    // This must follow the two assignments: done before them, the waiting writes would be
    // overwritten by backend rows that do not have them yet.
    body = with_waiting_writes(body, store);
    keep_workspace(store, body);
    // Converted back from the merged body, because the local workspace still holds the bare
    // backend rows. The caller thus gets the waiting writes and the sorted items, just as cached
    // would return them.
    return to_workspace(body);
}

// The items are required and the tasks optional: a failed items read throws to the caller before
// anything is kept, while a failed tasks read leaves the task map empty.
TopicItems fetch_topic(LocalStore& store, qint64 topic_id) {
    TopicItems topic;
    topic.items = repository::get_items_by_topic(topic_id);
    QList<qint64> ids;
    for (const RoadmapItem& item : std::as_const(topic.items))
        if (item.id)
            ids.append(*item.id);
    QList<ComprehensionTask> tasks;
    try {
        tasks = repository::get_tasks_by_item_ids(ids);
        // Reached only after the tasks were read, so a failed read does not replace the tasks kept
        // earlier with an empty list.
        store.put_snapshot(tasks_key(topic_id), QByteArray::fromStdString(rows_of(tasks).dump()));
    } catch (const std::exception&) {
        // Cards without their task section are still the right cards.
    }
    topic.tasks = newest_by_item(tasks);
    // The kept workspace takes this topic's fresh items.
    json body = parsed(store.snapshot(workspace_key()));
    // The object test must come first, because operator[] throws on a discarded value or an array.
    // On an object without "items" it adds a null member, but only to this local copy, which is
    // then not kept. When there is no item list to merge into, the repository's items are returned
    // as they came.
    if (body.is_object() && body["items"].is_array()) {
        json& items = body["items"];
        // The topic's old rows are all removed before the fresh ones are appended, so items gone
        // from the backend do not linger and none appears twice. With 10 and 11 kept and 11 and 12
        // fetched, the body ends with 11 and 12.
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [topic_id](const json& row) {
                                       // A row without a topic_id yields null, which equals no
                                       // number, so it stays in the body.
                                       return row.value("topic_id", json()) == json(topic_id);
                                   }),
                    items.end());
        for (const RoadmapItem& item : std::as_const(topic.items))
            items.push_back(repository::row_of(item));
        // The fresh rows lack the waiting writes, so the outbox is applied again. It goes over the
        // whole body, where rows of other topics may carry the same writes from an earlier merge;
        // applying an entry twice must therefore give the same result as applying it once.
        body = with_waiting_writes(body, store);
        keep_workspace(store, body);
        // Read back from the store to get this topic's items merged and sorted. It is absent when
        // the kept body has no "topics", and the repository's items then stand. Only the items are
        // taken over; the tasks remain those read above.
        const std::optional<TopicItems> shown = cached_topic(store, topic_id);
        if (shown)
            topic.items = shown->items;
    }
    return topic;
}

// Absent in three cases that the caller cannot tell apart: nothing was kept, a null was kept
// because there were no settings, or the kept row does not convert. Only the last is logged.
std::optional<ReminderSettings> cached_reminder_settings(const LocalStore& store) {
    const json row = parsed(store.snapshot(reminder_settings_key()));
    if (!row.is_object())
        return std::nullopt;
    try {
        return repository::to_reminder_settings(row);
    } catch (const std::exception& error) {
        qCWarning(lc_cache, "the kept reminder settings do not read: %s", error.what());
        return std::nullopt;
    }
}

// An absent answer is kept too, replacing earlier settings. A read that throws never reaches the
// store, so the earlier settings survive a failed request.
std::optional<ReminderSettings> fetch_reminder_settings(LocalStore& store) {
    const std::optional<ReminderSettings> settings = repository::get_reminder_settings();
    keep_reminder_settings(store, settings);
    return settings;
}

// Absent settings are kept as the JSON text null. That is no object, so cached_reminder_settings
// then answers absent instead of bringing back settings that no longer exist.
void keep_reminder_settings(LocalStore& store, const std::optional<ReminderSettings>& settings) {
    const json row = settings ? repository::row_of(*settings) : json(nullptr);
    store.put_snapshot(reminder_settings_key(), QByteArray::fromStdString(row.dump()));
}

// Returns what the kept body holds and does not go through the outbox itself. An empty set can
// mean that no tip is dismissed or that nothing has been kept yet.
QSet<QString> cached_dismissed_tips(const LocalStore& store) {
    return dismissed_in(kept_workspace(store));
}

// The repository is asked before the body is touched, so a failed read leaves the kept tips as
// they were.
QSet<QString> fetch_dismissed_tips(LocalStore& store) {
    json stored = json::array();
    for (const QString& id : repository::get_dismissed_tip_ids())
        stored.push_back(id.toStdString());
    json body = kept_workspace(store);
    // The backend's list replaces the kept one instead of joining it, so an id dismissed here but
    // not sent yet would be lost if the outbox were not applied next. Topics and items in the body
    // are left in place; on a first start the body may hold nothing but this member.
    body[outbox::DISMISSED_TIPS] = stored;
    // Applies every waiting entry, not just dismissals, so the topics and items in the shared body
    // are brought up to date as well.
    body = with_waiting_writes(body, store);
    keep_workspace(store, body);
    return dismissed_in(body);
}

} // namespace workspace_cache
