#pragma once

#include "models/records.h"
#include "models/user.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

// The single data-access layer: one function per operation, each running one or a few table
// calls through client::get_client() and turning rows into records. Nothing is cached; backend
// and network errors reach the caller unchanged. Updates by id raise BackendError
// "row not found" when no row changed (deleted elsewhere, or not the caller's); deletes of
// an absent row are silent.
namespace repository {

inline constexpr char DEFAULT_COLOR[] = "#1A73E8";
inline constexpr char DEVICE_DESKTOP[] = "Desktop";
// Ids per `in` filter: longer lists go out in several requests, so that no URL outgrows what
// the service's proxies accept (150 ids of up to 19 digits, quoted and encoded, stay < 4 KB).
inline constexpr qsizetype IN_LIST_BATCH = 150;

// Rows as the backend sends them, and records back as such rows: what the local store keeps.
// The converters raise BackendError for a row without its required columns.
Topic to_topic(const nlohmann::json& row);
RoadmapItem to_item(const nlohmann::json& row);
ComprehensionTask to_task(const nlohmann::json& row);
ReminderSettings to_reminder_settings(const nlohmann::json& row);
nlohmann::json row_of(const Topic& topic);
nlohmann::json row_of(const RoadmapItem& item);
nlohmann::json row_of(const ComprehensionTask& task);
nlohmann::json row_of(const ReminderSettings& settings);

// Creates with a `client_key` (a UUID the caller made) store the row once however often they
// are sent: a second send answers with the row the first one stored.

// Topics.
Topic create_topic(const QString& name, const QString& description = {},
                   const QString& color = QString::fromLatin1(DEFAULT_COLOR),
                   const std::optional<QString>& category = std::nullopt,
                   const QString& client_key = {});
QList<Topic> get_all_topics();
std::optional<Topic> get_topic_by_id(qint64 topic_id);
std::optional<Topic> update_topic(qint64 topic_id, const QString& name, const QString& description,
                                  const QString& color,
                                  const std::optional<QString>& category = std::nullopt);
void delete_topic(qint64 topic_id);

// Roadmap items.
RoadmapItem create_roadmap_item(qint64 topic_id, const QString& title, const QString& body = {},
                                int item_order = 0, int estimated_minutes = 30,
                                const QString& client_key = {});
// Items titled as given, numbered first_order, first_order + 1, … in that order, with the
// columns' default body and minutes; stored in one request, all of them or none. Returned in
// that order; no request for an empty list.
QList<RoadmapItem> create_roadmap_items(qint64 topic_id, const QStringList& titles,
                                        int first_order = 0);
// Across all the user's topics, ordered by item_order then id (not topic by topic); one request
// per IN_LIST_BATCH topics.
QList<RoadmapItem> get_all_items();
// get_all_items for topics already read: the same order, without reading the topics again.
QList<RoadmapItem> get_items_of_topics(const QList<qint64>& topic_ids);
// The topics of these items, as far as they are the caller's; one request per IN_LIST_BATCH
// ids, none for an empty list.
QSet<qint64> get_topic_ids_of_items(const QList<qint64>& item_ids);
QList<RoadmapItem> get_items_by_topic(qint64 topic_id);
std::optional<RoadmapItem> get_item_by_id(qint64 item_id);
void update_item_done(qint64 item_id, bool is_done);
std::optional<RoadmapItem> update_roadmap_item(qint64 item_id, const QString& title,
                                               const QString& body, int estimated_minutes);
void update_item_order(qint64 item_id, int new_order);
void update_item_sr(qint64 item_id, double ease_factor, int interval_days,
                    const QString& next_review_date);
void delete_roadmap_item(qint64 item_id);

// Spaced review. A review is stored in two requests: the item's new state (its last review
// time from `state`), then the log entry, upserted on its client key so that sending the same
// review again leaves one log row. Raises "row not found" when the item is gone or not the
// caller's, before anything is logged.
void record_review(const ReviewLogEntry& entry, const ItemReview& state);
// Takes an item out of review: its state and counts are cleared, its log stays. One request.
void clear_item_review(qint64 item_id);
// The caller's done items that are in review, across all topics, in no set order: the topics
// as get_all_topics reads them, then one request per IN_LIST_BATCH topics.
QList<RoadmapItem> get_review_items();
// Oldest review first.
QList<ReviewLogEntry> get_review_log(qint64 item_id);

// Daily schedules: one per topic, upserted on topic_id.
std::optional<DailySchedule> upsert_schedule(qint64 topic_id, int minutes_per_day = 30,
                                             const QString& notify_time = QStringLiteral("09:00"));
std::optional<DailySchedule> get_schedule_by_topic(qint64 topic_id);
void delete_schedule(qint64 topic_id);

// Reminder settings: one per user. Absent dates are stored as null, clearing a range.
std::optional<ReminderSettings> get_reminder_settings();
std::optional<ReminderSettings>
upsert_reminder_settings(bool enabled, const QString& start_time, const QString& end_time,
                         int count, int days_of_week,
                         const std::optional<QString>& start_date = std::nullopt,
                         const std::optional<QString>& end_date = std::nullopt);

// Progress and tasks.
Progress record_progress(qint64 item_id, const QString& date_read = {});
QList<Progress> get_progress_by_item(qint64 item_id);
std::optional<ComprehensionTask>
get_task_by_item(qint64 item_id,
                 const QString& task_type = QString::fromLatin1(TASK_TYPE_COMPREHENSION));
QList<ComprehensionTask> get_tasks_by_item(qint64 item_id);
// None for an empty list; a long run of near ids (a topic's items) in one request, other ids
// one request per IN_LIST_BATCH.
QList<ComprehensionTask> get_tasks_by_item_ids(const QList<qint64>& item_ids);
// Comprehension tasks only; where an item has several, the last one returned wins.
QMap<qint64, ComprehensionTask> get_comprehension_tasks_by_item_ids(const QList<qint64>& item_ids);
ComprehensionTask
create_task(qint64 item_id, const QString& body,
            const QString& task_type = QString::fromLatin1(TASK_TYPE_COMPREHENSION));

// Users and sync.
std::optional<User> get_user(const QString& user_id);
std::optional<User> upsert_user(const QString& user_id, const QString& email,
                                const QString& name = {});
void update_last_sync(const QString& user_id, const QString& device);
// Whether any of the user's data changed after `since`; progress is reported as 16, 33, 50,
// 66, 83, 100 after each table checked (just 100 when `since` is absent).
bool has_pending_changes(const std::optional<QString>& since,
                         const std::function<void(int)>& on_progress = {});
void record_sync_event(const QString& user_id, const QString& device,
                       const QString& trigger = QStringLiteral("manual"));

// Tips.
QSet<QString> get_dismissed_tip_ids();
void dismiss_tip(const QString& tip_id, const std::optional<QString>& user_id = std::nullopt);

// A moment as the backend's timestamp text in UTC: "2026-03-05T14:07:00.123456+00:00", the
// fraction left out when it is zero.
QString timestamp_text(qint64 microseconds_since_epoch);

} // namespace repository
