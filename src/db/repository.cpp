/*
 * Stores and loads the app's records by sending queries through the client and converting between
 * JSON rows and plain structs. A function builds a query with table(), runs it with execute(), and
 * where the answer matters hands it to first_row, to_list, to_optional or expect_changed, which
 * settle whether an empty answer is an error, an empty list or an absent value. Topics, reminder
 * settings and dismissed tips are looked up by the signed-in user's id; items, schedules and tasks
 * are reached through topic or item ids, long lists of which are split into batches. No state is
 * kept here between calls. Operations of several requests share no transaction, so the order of
 * their steps decides what a failure halfway leaves behind.
 */
#include "db/repository.h"

#include "db/client.h"
#include "errors.h"
#include "services/device_info.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>

namespace repository {
namespace {

using nlohmann::json;

// Goes through UTF-8, the encoding the JSON library expects. A null QString becomes an empty JSON
// string here, not a JSON null; optional_text is the way to send null.
json text(const QString& value) {
    return value.toStdString();
}

// An absent value is sent as an explicit null, so an update clears the column instead of leaving
// its old content. A present but empty string stays an empty string.
json optional_text(const std::optional<QString>& value) {
    return value ? text(*value) : json(nullptr);
}

// Marked as not returning so that the required_ readers can dereference their pointer right after
// the check.
[[noreturn]] void malformed(const char* column) {
    throw BackendError(
        QStringLiteral("The backend sent a row without \"%1\"").arg(QLatin1String(column)));
}

// Folds a row that is no object, a missing column and a JSON null into one "no value" result. The
// pointer refers into `row`, so it must not outlive the row or a change to it.
const json* column(const json& row, const char* name) {
    if (!row.is_object())
        return nullptr;
    const auto it = row.find(name);
    if (it == row.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Strings are taken directly because dump() would put quotes around them. Anything else is written
// as its JSON text, so a number 7 reads as "7" and a key column may be numeric or textual.
QString to_text(const json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// Raises for a missing or null column only; an empty string counts as present and is returned.
QString required_text(const json& row, const char* name) {
    const json* value = column(row, name);
    if (!value)
        malformed(name);
    return to_text(*value);
}

// Takes JSON integers only: 7 passes, while 7.0 and "7" raise like a missing column, so a key is
// never rounded or parsed from text.
qint64 required_id(const json& row, const char* name) {
    const json* value = column(row, name);
    if (!value || !value->is_number_integer())
        malformed(name);
    return value->get<qint64>();
}

// The same integer test as required_id, but a value that fails it leaves the id absent instead of
// rejecting the whole row.
std::optional<qint64> optional_id(const json& row, const char* name) {
    const json* value = column(row, name);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return value->get<qint64>();
}

// The fallback replaces a missing or null column, not an empty string, which is kept as sent.
QString text_or(const json& row, const char* name, const QString& fallback) {
    const json* value = column(row, name);
    return value ? to_text(*value) : fallback;
}

// Keeps "no value" apart from "empty text", which text_or with an empty fallback would merge.
std::optional<QString> text_or_absent(const json& row, const char* name) {
    const json* value = column(row, name);
    if (!value)
        return std::nullopt;
    return to_text(*value);
}

// A fractional number is accepted and cut toward zero, so 2.9 gives 2; a number sent as a string
// gives the fallback.
int int_or(const json& row, const char* name, int fallback) {
    const json* value = column(row, name);
    return value && value->is_number() ? value->get<int>() : fallback;
}

// Tests for any number, not just a floating one, because JSON may carry a whole value such as 3
// without a fraction.
double double_or(const json& row, const char* name, double fallback) {
    const json* value = column(row, name);
    return value && value->is_number() ? value->get<double>() : fallback;
}

// Takes only JSON true and false; 0, 1 or "true" give the fallback.
bool bool_or(const json& row, const char* name, bool fallback) {
    const json* value = column(row, name);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

// Each optional column falls back to the value the freshly built record already holds, so the
// defaults live in the struct alone. The other converters follow the same pattern; only the
// columns passed to the constructor are mandatory.
DailySchedule to_schedule(const json& row) {
    DailySchedule schedule{required_id(row, "topic_id")};
    schedule.minutes_per_day = int_or(row, "minutes_per_day", schedule.minutes_per_day);
    schedule.notify_time = text_or(row, "notify_time", schedule.notify_time);
    schedule.id = optional_id(row, "id");
    return schedule;
}

Progress to_progress(const json& row) {
    Progress progress{required_id(row, "item_id")};
    progress.date_read = text_or(row, "date_read", progress.date_read);
    progress.id = optional_id(row, "id");
    return progress;
}

// The client key is mandatory because it identifies a review: record_review relies on it to avoid
// logging the same one twice.
ReviewLogEntry to_review_log_entry(const json& row) {
    ReviewLogEntry entry{required_id(row, "item_id"), required_text(row, "client_key")};
    entry.grade = int_or(row, "grade", entry.grade);
    entry.elapsed_days = int_or(row, "elapsed_days", entry.elapsed_days);
    entry.scheduled_days = int_or(row, "scheduled_days", entry.scheduled_days);
    entry.stability = double_or(row, "stability", entry.stability);
    entry.difficulty = double_or(row, "difficulty", entry.difficulty);
    entry.reviewed_at = text_or(row, "reviewed_at", entry.reviewed_at);
    entry.id = optional_id(row, "id");
    return entry;
}

// A missing name reads as empty, while the two sync columns stay absent, which lets a caller tell
// a user who has never synced.
User to_user(const json& row) {
    User user{required_text(row, "id"), required_text(row, "email")};
    user.name = text_or(row, "name", QString());
    user.last_sync_at = text_or_absent(row, "last_sync_at");
    user.last_sync_device = text_or_absent(row, "last_sync_device");
    return user;
}

// An answer that is no array gives an empty list. One row lacking a required column raises and
// discards the whole list, so callers never see a partial result without knowing.
template <typename Record>
QList<Record> to_list(const json& rows, Record (*convert)(const json&)) {
    QList<Record> records;
    if (!rows.is_array())
        return records;
    records.reserve(qsizetype(rows.size()));
    for (const json& row : rows)
        records << convert(row);
    return records;
}

// Only an answer that is no object counts as "not found"; an object that lacks a required column
// still raises from `convert`.
template <typename Record>
std::optional<Record> to_optional(const json& row, Record (*convert)(const json&)) {
    if (!row.is_object())
        return std::nullopt;
    return convert(row);
}

// The reference points into `rows`. Callers pass a temporary answer and convert the row within the
// same expression, which keeps it alive long enough; storing the reference would leave it
// dangling.
const json& first_row(const json& rows) {
    if (!rows.is_array() || rows.empty())
        throw BackendError(QStringLiteral("The backend stored no row"));
    return rows[0];
}

// An update by id that changed nothing did not save: the row is gone or not the caller's.
void expect_changed(const json& rows) {
    // An answer that is no array is treated like an empty one, so this suits only requests that
    // answer with the rows they changed. The 404 status lets callers tell this from other
    // failures.
    if (!rows.is_array() || rows.empty())
        throw BackendError(QStringLiteral("row not found"), 404);
}

// Hands out a new builder for every query, so filters set on one do not carry over to the next.
client::QueryBuilder table(const char* name) {
    return client::get_client().table(QString::fromLatin1(name));
}

// A row inserted once however often it is sent: with a client key, a second insert meets the
// row the first one made and answers with it.
json keyed_insert(const char* name, json row, const QString& client_key) {
    // Without a key there is nothing to match an earlier attempt by, so sending the same row again
    // is a new insert.
    if (client_key.isEmpty())
        return table(name).insert(row).execute();
    // `row` is this function's own copy, so adding the key does not change the caller's JSON.
    row["client_key"] = text(client_key);
    return table(name).upsert(row, QStringLiteral("client_key")).execute();
}

// Asks the client at every call instead of remembering the id, so a change of user takes effect at
// the next request. A user object without an id raises as a malformed row, not as 401.
QString current_user_id() {
    const std::optional<json> user = client::get_client().get_user();
    if (!user)
        throw BackendError(QStringLiteral("Not signed in"), 401);
    const QString id = required_text(*user, "id");
    return id;
}

// Ordering by id keeps the list in the same sequence from one read to the next.
QList<Topic> topics_of(const QString& user_id) {
    return to_list(table("topics").select().eq("user_id", user_id).order("id").execute(), to_topic);
}

// Topics without an id are skipped, so the result can be shorter than the input and positions in
// the two lists need not match.
QList<qint64> ids_of(const QList<Topic>& topics) {
    QList<qint64> ids;
    ids.reserve(topics.size());
    for (const Topic& topic : topics)
        if (topic.id)
            ids << *topic.id;
    return ids;
}

// The ids as slices of at most IN_LIST_BATCH, one `in` filter each.
QList<QList<qint64>> batches_of(const QList<qint64>& ids) {
    // With a batch size of 100, for example, 250 ids become slices of 100, 100 and 50, as mid()
    // stops at the end of the list. An empty list gives no batches, and so callers looping over
    // them send no request.
    QList<QList<qint64>> batches;
    for (qsizetype from = 0; from < ids.size(); from += IN_LIST_BATCH)
        batches << ids.mid(from, IN_LIST_BATCH);
    return batches;
}

// A long list of ids as reads: each run of at least IN_LIST_BATCH ids spanning at most twice as
// many ids becomes one range, which brings at most as many of the caller's other rows again as
// it needs (the row rules hide everyone else's); the rest go in `in` lists. A topic's items are
// created together, so even 10,000 of them are usually one range instead of 67 lists.
struct IdReads {
    // Both ends of a pair belong to the range. Together with `listed`, the ranges cover every
    // requested id exactly once.
    QList<std::pair<qint64, qint64>> ranges;
    QList<qint64> listed;
};

// Takes the list by value because it reorders it and drops duplicates.
IdReads reads_of(QList<qint64> ids) {
    std::sort(ids.begin(), ids.end());
    // std::unique removes only neighbouring duplicates, so the sort has to come first. A duplicate
    // left in would raise the count of a run without widening it, making a sparse run look dense.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    IdReads reads;
    qsizetype start = 0;
    while (start < ids.size()) {
        qsizetype end = start + 1;
        // Compares the span the run would have with ids[end] against twice its size. For 10, 11,
        // 13, 20 the spans are 2 of at most 4, then 4 of at most 6, then 11 of at most 8, so the
        // run ends at 13 and the next one starts at 20.
        while (end < ids.size() && ids[end] - ids[start] + 1 <= 2 * (end - start + 1))
            ++end;
        // A range costs a request of its own, so a run too short to fill a batch joins the other
        // leftovers, which share their lists.
        if (end - start >= IN_LIST_BATCH)
            reads.ranges.append({ids[start], ids[end - 1]});
        else
            reads.listed += ids.mid(start, end - start);
        // `end` is the first id outside the run and at least start + 1, so the loop always
        // advances and skips no id.
        start = end;
    }
    return reads;
}

// The order of get_all_items: by item_order, ties going to the smaller id.
bool comes_first(const RoadmapItem& a, const RoadmapItem& b) {
    // Must agree with the order("item_order").order("id") used in the queries, since the merge in
    // get_items_of_topics needs both its inputs sorted by this rule. An item without an id counts
    // as 0 in a tie.
    if (a.item_order != b.item_order)
        return a.item_order < b.item_order;
    return a.id.value_or(0) < b.id.value_or(0);
}

} // namespace

// Rows ---------------------------------------------------------------------------------------

Topic to_topic(const json& row) {
    // Only the name is mandatory; a missing category stays absent instead of becoming empty text.
    Topic topic{required_text(row, "name")};
    topic.description = text_or(row, "description", topic.description);
    topic.color = text_or(row, "color", topic.color);
    topic.category = text_or_absent(row, "category");
    topic.created_at = text_or(row, "created_at", topic.created_at);
    topic.id = optional_id(row, "id");
    return topic;
}

RoadmapItem to_item(const json& row) {
    RoadmapItem item{required_id(row, "topic_id"), required_text(row, "title")};
    item.body = text_or(row, "body", item.body);
    item.item_order = int_or(row, "item_order", item.item_order);
    item.estimated_minutes = int_or(row, "estimated_minutes", item.estimated_minutes);
    item.is_done = bool_or(row, "is_done", item.is_done);
    item.created_at = text_or(row, "created_at", item.created_at);
    item.id = optional_id(row, "id");
    // In review while its memory and its next date are set.
    if (column(row, "stability") && column(row, "difficulty") && column(row, "next_review_date")) {
        // The three deciding columns hold something at this point, so the defaults serve the
        // remaining columns or a value of the wrong type. An item whose columns were nulled by
        // clear_item_review does not get here and keeps `review` unset.
        ItemReview review;
        review.stability = double_or(row, "stability", review.stability);
        review.difficulty = double_or(row, "difficulty", review.difficulty);
        review.review_count = int_or(row, "review_count", review.review_count);
        review.lapse_count = int_or(row, "lapse_count", review.lapse_count);
        review.last_reviewed_at = text_or(row, "last_reviewed_at", review.last_reviewed_at);
        review.interval_days = int_or(row, "interval_days", review.interval_days);
        review.next_review_date = text_or(row, "next_review_date", review.next_review_date);
        item.review = review;
    }
    return item;
}

ComprehensionTask to_task(const json& row) {
    ComprehensionTask task{required_id(row, "item_id"), required_text(row, "body")};
    task.task_type = text_or(row, "task_type", task.task_type);
    task.created_at = text_or(row, "created_at", task.created_at);
    task.id = optional_id(row, "id");
    return task;
}

// Uses the column names to_topic reads, so a topic survives the round trip: an absent id or
// category is written as null and read back as absent.
json row_of(const Topic& topic) {
    return {
        {"id", topic.id ? json(*topic.id) : json(nullptr)}, {"name", text(topic.name)},
        {"description", text(topic.description)},           {"color", text(topic.color)},
        {"category", optional_text(topic.category)},        {"created_at", text(topic.created_at)}};
}

json row_of(const RoadmapItem& item) {
    json row = {{"id", item.id ? json(*item.id) : json(nullptr)},
                {"topic_id", item.topic_id},
                {"title", text(item.title)},
                {"body", text(item.body)},
                {"item_order", item.item_order},
                {"estimated_minutes", item.estimated_minutes},
                {"is_done", item.is_done},
                {"created_at", text(item.created_at)}};
    // For an item outside review these columns are left out, which to_item reads the same way as
    // nulls. Sent as an update, such a row would leave a stored review in place; clear_item_review
    // is what removes one.
    if (item.review) {
        const ItemReview& review = *item.review;
        row.update({{"stability", review.stability},
                    {"difficulty", review.difficulty},
                    {"review_count", review.review_count},
                    {"lapse_count", review.lapse_count},
                    {"last_reviewed_at", text(review.last_reviewed_at)},
                    {"interval_days", review.interval_days},
                    {"next_review_date", text(review.next_review_date)}});
    }
    return row;
}

json row_of(const ComprehensionTask& task) {
    return {{"id", task.id ? json(*task.id) : json(nullptr)},
            {"item_id", task.item_id},
            {"body", text(task.body)},
            {"task_type", text(task.task_type)},
            {"created_at", text(task.created_at)}};
}

// No column is mandatory, so even an empty object gives usable settings made of the struct's
// defaults.
ReminderSettings to_reminder_settings(const json& row) {
    ReminderSettings settings;
    settings.enabled = bool_or(row, "enabled", settings.enabled);
    settings.start_time = text_or(row, "start_time", settings.start_time);
    settings.end_time = text_or(row, "end_time", settings.end_time);
    settings.count = int_or(row, "count", settings.count);
    settings.days_of_week = int_or(row, "days_of_week", settings.days_of_week);
    settings.start_date = text_or_absent(row, "start_date");
    settings.end_date = text_or_absent(row, "end_date");
    settings.id = optional_id(row, "id");
    return settings;
}

json row_of(const ReminderSettings& settings) {
    return {{"id", settings.id ? json(*settings.id) : json(nullptr)},
            {"enabled", settings.enabled},
            {"start_time", text(settings.start_time)},
            {"end_time", text(settings.end_time)},
            {"count", settings.count},
            {"days_of_week", settings.days_of_week},
            {"start_date", optional_text(settings.start_date)},
            {"end_date", optional_text(settings.end_date)}};
}

// Topics ------------------------------------------------------------------------------------

Topic create_topic(const QString& name, const QString& description, const QString& color,
                   const std::optional<QString>& category, const QString& client_key) {
    // The user's id is resolved before anything is sent, so a call without a signed-in user raises
    // 401 and creates nothing.
    json row = {{"user_id", text(current_user_id())},
                {"name", text(name)},
                {"description", text(description)},
                {"color", text(color)},
                {"category", optional_text(category)}};
    return to_topic(first_row(keyed_insert("topics", row, client_key)));
}

QList<Topic> get_all_topics() {
    return topics_of(current_user_id());
}

// Filters by id alone; whether the caller may see the topic is left to the service's row rules,
// and a hidden topic looks the same as a missing one.
std::optional<Topic> get_topic_by_id(qint64 topic_id) {
    return to_optional(table("topics").select().eq("id", topic_id).maybe_single().execute(),
                       to_topic);
}

std::optional<Topic> update_topic(qint64 topic_id, const QString& name, const QString& description,
                                  const QString& color, const std::optional<QString>& category) {
    // All four columns are written each time, so an absent category erases the stored one; callers
    // must pass values they want to keep.
    const json values = {{"name", text(name)},
                         {"description", text(description)},
                         {"color", text(color)},
                         {"category", optional_text(category)}};
    expect_changed(table("topics").update(values).eq("id", topic_id).execute());
    // Reads the topic again in a second request, so the result may be absent if the topic
    // disappears in between.
    return get_topic_by_id(topic_id);
}

void delete_topic(qint64 topic_id) {
    // The answer is not checked, so deleting a topic that is already gone is no error, unlike
    // updating it.
    table("topics").delete_().eq("id", topic_id).execute();
}

// Roadmap items -----------------------------------------------------------------------------

RoadmapItem create_roadmap_item(qint64 topic_id, const QString& title, const QString& body,
                                int item_order, int estimated_minutes, const QString& client_key) {
    json row = {{"topic_id", topic_id},
                {"title", text(title)},
                {"body", text(body)},
                {"item_order", item_order},
                {"estimated_minutes", estimated_minutes}};
    return to_item(first_row(keyed_insert("roadmap_items", row, client_key)));
}

QList<RoadmapItem> create_roadmap_items(qint64 topic_id, const QStringList& titles,
                                        int first_order) {
    // Returns before any request is made, as there is nothing to insert.
    if (titles.isEmpty())
        return {};
    json rows = json::array();
    // Orders run upward from `first_order`: three titles starting at 5 get 5, 6 and 7. The caller
    // picks a start beyond the existing items if the new ones are to follow them.
    int order = first_order;
    for (const QString& title : titles)
        rows.push_back({{"topic_id", topic_id}, {"title", text(title)}, {"item_order", order++}});
    // All rows go in one insert, which saves a request per title. They carry no client key, so a
    // repeated call is not recognised as the same one.
    QList<RoadmapItem> items = to_list(table("roadmap_items").insert(rows).execute(), to_item);
    // The service answers in insertion order; the numbering makes that certain.
    std::stable_sort(items.begin(), items.end(), comes_first);
    return items;
}

QList<RoadmapItem> get_all_items() {
    // Goes from the user to the topics to their items, because item rows are found by topic_id and
    // not by user.
    return get_items_of_topics(ids_of(get_all_topics()));
}

// Items that no longer exist or are hidden add nothing, and items sharing a topic add it once, so
// the size of the set says nothing about how many items were found.
QSet<qint64> get_topic_ids_of_items(const QList<qint64>& item_ids) {
    QSet<qint64> topic_ids;
    for (const QList<qint64>& ids : batches_of(item_ids))
        for (const json& row : table("roadmap_items").select("topic_id").in_("id", ids).execute())
            topic_ids.insert(required_id(row, "topic_id"));
    return topic_ids;
}

// Topic ids should be distinct: one repeated in two batches would bring its items twice. An empty
// list returns no items without a request.
QList<RoadmapItem> get_items_of_topics(const QList<qint64>& topic_ids) {
    QList<RoadmapItem> items;
    for (const QList<qint64>& batch_ids : batches_of(topic_ids)) {
        const QList<RoadmapItem> batch = to_list(table("roadmap_items")
                                                     .select()
                                                     .in_("topic_id", batch_ids)
                                                     .order("item_order")
                                                     .order("id")
                                                     .execute(),
                                                 to_item);
        // Every batch arrives in the global order; merging keeps it across batches.
        const qsizetype middle = items.size();
        // `middle` is an index because appending may move the list's storage and invalidate
        // iterators. With orders 1, 4 held and 2, 3 arriving, the list is 1, 4, 2, 3 with the
        // split at 2, and the merge gives 1, 2, 3, 4.
        items += batch;
        std::inplace_merge(items.begin(), items.begin() + middle, items.end(), comes_first);
    }
    return items;
}

QList<RoadmapItem> get_items_by_topic(qint64 topic_id) {
    // The second sort key settles items that share an item_order, which otherwise could swap
    // places between two reads.
    return to_list(table("roadmap_items")
                       .select()
                       .eq("topic_id", topic_id)
                       .order("item_order")
                       .order("id")
                       .execute(),
                   to_item);
}

std::optional<RoadmapItem> get_item_by_id(qint64 item_id) {
    return to_optional(table("roadmap_items").select().eq("id", item_id).maybe_single().execute(),
                       to_item);
}

// Touches a single column, so it cannot overwrite a title or a review changed elsewhere in the
// meantime.
void update_item_done(qint64 item_id, bool is_done) {
    expect_changed(
        table("roadmap_items").update({{"is_done", is_done}}).eq("id", item_id).execute());
}

std::optional<RoadmapItem> update_roadmap_item(qint64 item_id, const QString& title,
                                               const QString& body, int estimated_minutes) {
    // The item's topic, position, done mark and review are not sent and so keep their stored
    // values.
    const json values = {
        {"title", text(title)}, {"body", text(body)}, {"estimated_minutes", estimated_minutes}};
    expect_changed(table("roadmap_items").update(values).eq("id", item_id).execute());
    return get_item_by_id(item_id);
}

void update_item_order(qint64 item_id, int new_order) {
    // Moves this item only and renumbers no neighbour, so two items may briefly or lastingly share
    // an order; the reads then place the smaller id first.
    expect_changed(
        table("roadmap_items").update({{"item_order", new_order}}).eq("id", item_id).execute());
}

// Writes neither stability nor difficulty, so an item lacking those is still read by to_item as
// not in review, whatever next date is set here.
void update_item_sr(qint64 item_id, double ease_factor, int interval_days,
                    const QString& next_review_date) {
    const json values = {{"ease_factor", ease_factor},
                         {"interval_days", interval_days},
                         {"next_review_date", text(next_review_date)}};
    expect_changed(table("roadmap_items").update(values).eq("id", item_id).execute());
}

void delete_roadmap_item(qint64 item_id) {
    table("roadmap_items").delete_().eq("id", item_id).execute();
}

// Spaced review ----------------------------------------------------------------------------

void record_review(const ReviewLogEntry& entry, const ItemReview& state) {
    // Every value is absolute, not an increment, so sending the same state again leaves the item
    // as it was after the first time. An empty last review time becomes null because empty text is
    // no timestamp.
    const json values = {{"stability", state.stability},
                         {"difficulty", state.difficulty},
                         {"review_count", state.review_count},
                         {"lapse_count", state.lapse_count},
                         {"last_reviewed_at", state.last_reviewed_at.isEmpty()
                                                  ? json(nullptr)
                                                  : text(state.last_reviewed_at)},
                         {"interval_days", state.interval_days},
                         {"next_review_date", text(state.next_review_date)}};
    // The item is updated before the log is written: if it is gone, the 404 raised here keeps a
    // log entry from being added for it.
    expect_changed(table("roadmap_items").update(values).eq("id", entry.item_id).execute());
    json row = {{"item_id", entry.item_id},
                {"client_key", text(entry.client_key)},
                {"grade", entry.grade},
                {"elapsed_days", entry.elapsed_days},
                {"scheduled_days", entry.scheduled_days},
                {"stability", entry.stability},
                {"difficulty", entry.difficulty}};
    // An empty time is left out of the row instead of being sent as empty text, leaving the value
    // to the table.
    if (!entry.reviewed_at.isEmpty())
        row["reviewed_at"] = text(entry.reviewed_at);
    // The conflict on client_key makes the whole call repeatable: if this request fails after the
    // item was updated, the caller can run it again with the same entry without logging the review
    // twice.
    table("review_log").upsert(row, QStringLiteral("client_key")).execute();
}

void clear_item_review(qint64 item_id) {
    // Nulls the three columns to_item tests for, so the item reads as outside review again. The
    // entries in review_log are not touched.
    const json values = {{"stability", nullptr},        {"difficulty", nullptr},
                         {"review_count", 0},           {"lapse_count", 0},
                         {"last_reviewed_at", nullptr}, {"interval_days", nullptr},
                         {"next_review_date", nullptr}};
    expect_changed(table("roadmap_items").update(values).eq("id", item_id).execute());
}

// The done mark is filtered by the service, the review state here, because to_item holds the rule
// for what counts as in review. The query asks for no order, so callers must sort if they need
// one.
QList<RoadmapItem> get_review_items() {
    QList<RoadmapItem> items;
    for (const QList<qint64>& ids : batches_of(ids_of(get_all_topics())))
        for (const RoadmapItem& item : to_list(table("roadmap_items")
                                                   .select()
                                                   .in_("topic_id", ids)
                                                   .eq("is_done", QStringLiteral("true"))
                                                   .execute(),
                                               to_item))
            if (item.review)
                items << item;
    return items;
}

// Oldest review first, with the id settling entries that carry the same time.
QList<ReviewLogEntry> get_review_log(qint64 item_id) {
    return to_list(table("review_log")
                       .select()
                       .eq("item_id", item_id)
                       .order("reviewed_at")
                       .order("id")
                       .execute(),
                   to_review_log_entry);
}

// Daily schedules ---------------------------------------------------------------------------

std::optional<DailySchedule> upsert_schedule(qint64 topic_id, int minutes_per_day,
                                             const QString& notify_time) {
    // The conflict on topic_id keeps one schedule per topic: a second call replaces the minutes
    // and the time instead of adding a row.
    const json row = {{"topic_id", topic_id},
                      {"minutes_per_day", minutes_per_day},
                      {"notify_time", text(notify_time)}};
    table("daily_schedules").upsert(row, QStringLiteral("topic_id")).execute();
    // The stored row is read back so that the caller also gets its id, which is not part of the
    // row sent.
    return get_schedule_by_topic(topic_id);
}

std::optional<DailySchedule> get_schedule_by_topic(qint64 topic_id) {
    return to_optional(
        table("daily_schedules").select().eq("topic_id", topic_id).maybe_single().execute(),
        to_schedule);
}

void delete_schedule(qint64 topic_id) {
    // A topic without a schedule is no error here, as the answer is not looked at.
    table("daily_schedules").delete_().eq("topic_id", topic_id).execute();
}

// Reminder settings -------------------------------------------------------------------------

std::optional<ReminderSettings> get_reminder_settings() {
    const QString user_id = current_user_id();
    return to_optional(
        table("reminder_settings").select().eq("user_id", user_id).maybe_single().execute(),
        to_reminder_settings);
}

std::optional<ReminderSettings> upsert_reminder_settings(bool enabled, const QString& start_time,
                                                         const QString& end_time, int count,
                                                         int days_of_week,
                                                         const std::optional<QString>& start_date,
                                                         const std::optional<QString>& end_date) {
    // Absent dates are sent as null and so remove an earlier start or end date. The row is matched
    // by user_id, which is why no settings id is needed.
    const json row = {{"user_id", text(current_user_id())},
                      {"enabled", enabled},
                      {"start_time", text(start_time)},
                      {"end_time", text(end_time)},
                      {"count", count},
                      {"days_of_week", days_of_week},
                      {"start_date", optional_text(start_date)},
                      {"end_date", optional_text(end_date)}};
    table("reminder_settings").upsert(row, QStringLiteral("user_id")).execute();
    return get_reminder_settings();
}

// Progress and tasks ------------------------------------------------------------------------

Progress record_progress(qint64 item_id, const QString& date_read) {
    // Each call inserts an entry, so reading an item again on the same day is recorded again. An
    // empty date is left out of the row, and the returned Progress shows what was stored.
    json row = {{"item_id", item_id}};
    if (!date_read.isEmpty())
        row["date_read"] = text(date_read);
    return to_progress(first_row(table("progress").insert(row).execute()));
}

QList<Progress> get_progress_by_item(qint64 item_id) {
    return to_list(table("progress").select().eq("item_id", item_id).order("id").execute(),
                   to_progress);
}

// Needs the type as well as the item, because an item may have tasks of different types;
// get_tasks_by_item returns them together.
std::optional<ComprehensionTask> get_task_by_item(qint64 item_id, const QString& task_type) {
    return to_optional(table("comprehension_tasks")
                           .select()
                           .eq("item_id", item_id)
                           .eq("task_type", task_type)
                           .maybe_single()
                           .execute(),
                       to_task);
}

QList<ComprehensionTask> get_tasks_by_item(qint64 item_id) {
    return to_list(table("comprehension_tasks").select().eq("item_id", item_id).execute(), to_task);
}

QList<ComprehensionTask> get_tasks_by_item_ids(const QList<qint64>& item_ids) {
    // Duplicates in `item_ids` are dropped at this point, so no task is returned twice on their
    // account.
    const IdReads reads = reads_of(item_ids);
    QList<ComprehensionTask> tasks;
    for (const QList<qint64>& batch : batches_of(reads.listed))
        tasks +=
            to_list(table("comprehension_tasks").select().in_("item_id", batch).execute(), to_task);
    // A range also brings tasks of items that lie between the wanted ids but were not asked for;
    // this set filters them out with a quick lookup per task.
    const QSet<qint64> wanted(item_ids.begin(), item_ids.end());
    // The bounds are exclusive, so each is moved out by one to keep both ends: a range from 100 to
    // 399 asks for ids above 99 and below 400.
    for (const auto& [first, last] : reads.ranges)
        for (const ComprehensionTask& task : to_list(table("comprehension_tasks")
                                                         .select()
                                                         .gt("item_id", QString::number(first - 1))
                                                         .lt("item_id", QString::number(last + 1))
                                                         .execute(),
                                                     to_task))
            if (wanted.contains(task.item_id))
                tasks.append(task);
    // Tasks from the lists come first and those from the ranges after them, so the result follows
    // neither the order of `item_ids` nor that of the ids.
    return tasks;
}

// Holds at most one task per item: insert() replaces an earlier entry, so the last comprehension
// task read wins. Items without one have no entry, so look them up with contains() or value().
QMap<qint64, ComprehensionTask> get_comprehension_tasks_by_item_ids(const QList<qint64>& item_ids) {
    QMap<qint64, ComprehensionTask> tasks;
    for (const ComprehensionTask& task : get_tasks_by_item_ids(item_ids))
        if (task.task_type == QLatin1String(TASK_TYPE_COMPREHENSION))
            tasks.insert(task.item_id, task);
    return tasks;
}

ComprehensionTask create_task(qint64 item_id, const QString& body, const QString& task_type) {
    const json row = {{"item_id", item_id}, {"body", text(body)}, {"task_type", text(task_type)}};
    return to_task(first_row(table("comprehension_tasks").insert(row).execute()));
}

// Users and sync ----------------------------------------------------------------------------

std::optional<User> get_user(const QString& user_id) {
    return to_optional(table("users").select().eq("id", user_id).maybe_single().execute(), to_user);
}

// Creates the user or overwrites the email and name of the row with this id. The sync columns are
// not part of the row sent; they are written by update_last_sync.
std::optional<User> upsert_user(const QString& user_id, const QString& email, const QString& name) {
    const json row = {{"id", text(user_id)}, {"email", text(email)}, {"name", text(name)}};
    table("users").upsert(row, QStringLiteral("id")).execute();
    return get_user(user_id);
}

QString timestamp_text(qint64 microseconds_since_epoch) {
    // Splits the time into whole seconds, which QDateTime formats, and the remaining microseconds,
    // which are added by hand because QDateTime resolves only milliseconds.
    const qint64 seconds = microseconds_since_epoch / 1'000'000;
    const qint64 fraction = microseconds_since_epoch % 1'000'000;
    QString out = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
                      .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // Padding to six digits keeps the value right: 5'000'042 leaves 42, written as .000042,
    // whereas .42 would mean 420,000 microseconds. A whole second gets no fraction at all.
    if (fraction != 0)
        out += QStringLiteral(".%1").arg(fraction, 6, 10, QLatin1Char('0'));
    // The explicit offset states that the time is UTC, so the service does not have to assume a
    // zone.
    return out + QStringLiteral("+00:00");
}

void update_last_sync(const QString& user_id, const QString& device) {
    // The tick of system_clock differs between platforms, so it is converted to microseconds
    // explicitly. The time comes from this device's clock, not from the service.
    const qint64 now = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const json values = {{"last_sync_at", text(timestamp_text(now))},
                         {"last_sync_device", text(device)}};
    expect_changed(table("users").update(values).eq("id", user_id).execute());
}

// Checks the tables one by one and stops at the first row newer than `since`, so the cost is
// lowest when there is something to sync. A failed request raises instead of counting as "no
// changes".
bool has_pending_changes(const std::optional<QString>& since,
                         const std::function<void(int)>& on_progress) {
    const auto report = [&](int percent) {
        // The callback is optional, and calling an empty std::function would throw.
        if (on_progress)
            on_progress(percent);
    };
    // Without an earlier sync everything counts as pending, so the answer is given without a
    // request or a signed-in user.
    if (!since) {
        report(100);
        return true;
    }
    const QString user_id = current_user_id();
    // The topics are read once; their ids serve both the batched filters and the check of newer
    // tasks.
    const QList<qint64> topic_ids = ids_of(topics_of(user_id));
    const QList<QList<qint64>> topic_batches = batches_of(topic_ids);

    // Each read names the user's own keys where it has them, so that the index on them serves
    // it; the progress rule is served by the index on item_id itself.
    enum class Scope { owner, own_topics, rules, own_items };
    struct Step {
        const char* table;
        const char* column;
        Scope scope;
    };
    // Tables compared by created_at report new rows only, while updated_at also reveals edits to
    // existing ones. Adding a table here is enough to include it, as the loop and the progress
    // steps follow the array.
    static constexpr Step STEPS[] = {
        {"topics", "updated_at", Scope::owner},
        {"roadmap_items", "updated_at", Scope::own_topics},
        {"daily_schedules", "updated_at", Scope::own_topics},
        {"reminder_settings", "updated_at", Scope::owner},
        {"progress", "created_at", Scope::rules},
        {"comprehension_tasks", "created_at", Scope::own_items},
    };
    // Only the existence of a row matters, so it asks for one id and nothing more. The parameter
    // hides the outer `topic_ids` on purpose of scope: each call handles a single batch.
    const auto newer_row = [&](const Step& step, const QList<qint64>& topic_ids) {
        client::QueryBuilder query = table(step.table).select(QStringLiteral("id"));
        query.gt(QString::fromLatin1(step.column), *since).limit(1);
        // Scope::rules adds no filter, so that read depends on the service's row rules to show
        // only the user's own rows.
        if (step.scope == Scope::owner)
            query.eq("user_id", user_id);
        else if (step.scope == Scope::own_topics)
            query.in_("topic_id", topic_ids);
        const json rows = query.execute();
        return rows.is_array() && !rows.empty();
    };
    // Curated tasks are readable by everyone but are nobody's own changes: a newer task counts
    // only when its item lies under one of the user's topics.
    const auto newer_own_row = [&](const Step& step) {
        // Collects the items of all newer tasks without a limit, since the first one found might
        // be a curated task and would hide a later one of the user's own.
        QList<qint64> item_ids;
        for (const json& row : table(step.table)
                                   .select(QStringLiteral("item_id"))
                                   .gt(QString::fromLatin1(step.column), *since)
                                   .execute())
            item_ids << required_id(row, "item_id");
        const QSet<qint64> own(topic_ids.begin(), topic_ids.end());
        return get_topic_ids_of_items(item_ids).intersects(own);
    };
    constexpr int STEP_COUNT = int(std::size(STEPS));
    for (int step = 0; step < STEP_COUNT; ++step) {
        const Step& current = STEPS[step];
        bool changed = false;
        // A user without topics has no batches, so any_of is false and no request goes out. It
        // also stops at the first batch with a newer row.
        if (current.scope == Scope::own_topics)
            changed =
                std::any_of(topic_batches.begin(), topic_batches.end(),
                            [&](const QList<qint64>& ids) { return newer_row(current, ids); });
        else if (current.scope == Scope::own_items)
            changed = newer_own_row(current);
        else
            changed = newer_row(current, {});
        // Multiplying before dividing keeps the integer result useful: six steps give 16, 33, 50,
        // 66, 83 and 100. The step is reported before an early return, so a change found in the
        // second table ends the progress at 33.
        report((step + 1) * 100 / STEP_COUNT);
        if (changed)
            return true;
    }
    return false;
}

void record_sync_event(const QString& user_id, const QString& device, const QString& trigger) {
    // Device details that could not be determined are absent and go into the row as null, so they
    // do not stop the event from being recorded.
    const device_info::DeviceInfo info = device_info::collect();
    const json row = {{"user_id", text(user_id)},
                      {"device", text(device)},
                      {"trigger", text(trigger)},
                      {"device_model", optional_text(info.device_model)},
                      {"os_version", optional_text(info.os_version)},
                      {"app_version", optional_text(info.app_version)}};
    table("sync_history").insert(row).execute();
    // Comes after the history insert so that a failed insert leaves the last sync time where it
    // was. It raises 404 when the user has no row, at which point the history entry is already
    // stored.
    update_last_sync(user_id, device);
}

// Tips --------------------------------------------------------------------------------------

QSet<QString> get_dismissed_tip_ids() {
    // The user is resolved before the query is built, so without a signed-in user this raises 401
    // and does not return an empty set.
    const QString user_id = current_user_id();
    QSet<QString> ids;
    const json rows =
        table("dismissed_tips").select(QStringLiteral("tip_id")).eq("user_id", user_id).execute();
    for (const json& row : rows)
        ids.insert(required_text(row, "tip_id"));
    return ids;
}

void dismiss_tip(const QString& tip_id, const std::optional<QString>& user_id) {
    // A caller that already knows the user can pass the id and spare the lookup; otherwise the
    // signed-in user is taken.
    const QString owner = user_id ? *user_id : current_user_id();
    const json row = {{"user_id", text(owner)}, {"tip_id", text(tip_id)}};
    // The conflict covers the pair of columns, so dismissing a tip twice keeps one row, while
    // other users and other tips are unaffected.
    table("dismissed_tips").upsert(row, QStringLiteral("user_id,tip_id")).execute();
}

} // namespace repository
