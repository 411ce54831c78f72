/*
 * Turns edits into self-contained writes, each a kind with JSON arguments, that can be stored as
 * bytes, sent to the backend at once or later, and applied to a local copy of the rows. `send` and
 * `apply_locally` branch on the same kinds and read the same arguments, so a change to one usually
 * needs its match in the other. A write may name a row by an id given before the backend had it; a
 * create settles that id, and later writes resolve it, so writes must go out in the order they
 * were made. On replay, plain updates give way to newer edits, judged by `updated_at`, and
 * `t_replayed_rows` keeps the replay's own changes from counting as such.
 */
#include "services/outbox.h"

#include "db/client.h"
#include "db/item_ordering.h"
#include "db/repository.h"
#include "errors.h"
#include "services/review_records.h"

#include <QSet>
#include <QUuid>

#include <algorithm>

namespace outbox {
namespace {

using nlohmann::json;

// Lenient like the number readers below: an argument that is missing or of another type reads as
// empty, so a stored write that lacks a field can still be used.
QString text_of(const json& args, const char* name) {
    const auto it = args.find(name);
    return it != args.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                               : QString();
}

// An empty category and a missing one are the same: none.
std::optional<QString> category_of(const json& args) {
    const QString category = text_of(args, "category");
    return category.isEmpty() ? std::nullopt : std::optional<QString>(category);
}

// Strict, unlike the other readers: without an id the write has no row to act on, and a default
// would point it at a wrong one.
qint64 id_of(const json& args, const char* name = "id") {
    const auto it = args.find(name);
    if (it == args.end() || !it->is_number_integer())
        throw QuillmarkError(QStringLiteral("an outbox write without \"%1\"").arg(name));
    return it->get<qint64>();
}

// Takes JSON integers only; a fraction, or a whole number stored as 2.0, reads as 0.
int int_of(const json& args, const char* name) {
    const auto it = args.find(name);
    return it != args.end() && it->is_number_integer() ? it->get<int>() : 0;
}

json str(const QString& text) {
    return text.toStdString();
}

// Accepts integers as well, since a whole value may be written without a decimal point.
double number_of(const json& args, const char* name) {
    const auto it = args.find(name);
    return it != args.end() && it->is_number() ? it->get<double>() : 0.0;
}

// An item's review state under the column names the item rows use.
json review_columns(const ItemReview& state) {
    return {{"stability", state.stability},
            {"difficulty", state.difficulty},
            {"review_count", state.review_count},
            {"lapse_count", state.lapse_count},
            {"last_reviewed_at", str(state.last_reviewed_at)},
            {"interval_days", state.interval_days},
            {"next_review_date", str(state.next_review_date)}};
}

// Must name the same columns as `review_columns`: undoing a review erases these from the local
// row, and one left out would keep its old value.
constexpr const char* REVIEW_COLUMNS[] = {"stability",       "difficulty",       "review_count",
                                          "lapse_count",     "last_reviewed_at", "interval_days",
                                          "next_review_date"};

// Reads back what `review` wrote: the item's new state from the nested object, the log entry from
// the top level. `item_id` comes from the caller because the one in `args` may not be the
// backend's. The values are placed by position, so their order must follow the fields of the
// structs.
review_records::GradedReview graded_review_of(const json& args, qint64 item_id) {
    const json state = args.value("state", json::object());
    review_records::GradedReview graded;
    graded.state = {number_of(state, "stability"),      number_of(state, "difficulty"),
                    int_of(state, "review_count"),      int_of(state, "lapse_count"),
                    text_of(state, "last_reviewed_at"), int_of(state, "interval_days"),
                    text_of(state, "next_review_date")};
    graded.entry = {item_id,
                    text_of(args, "key"),
                    int_of(args, "grade"),
                    int_of(args, "elapsed_days"),
                    int_of(args, "scheduled_days"),
                    number_of(args, "stability"),
                    number_of(args, "difficulty"),
                    text_of(args, "reviewed_at")};
    return graded;
}

// Rows a replay has already changed since the backend last took a write at once: their newer
// updated_at is the replay's own, which must not make the next waiting write lose. Data thread.
thread_local QSet<qint64> t_replayed_rows;

// Gives back the rows that were changed; the callers take an empty array to mean that no row
// matched.
json update_rows(const char* table, qint64 id, const json& values) {
    return client::get_client()
        .table(QString::fromLatin1(table))
        .update(values)
        .eq(QStringLiteral("id"), id)
        .execute();
}

// A replayed update changes the row only while nobody changed it after the write was made;
// no row changed means it lost to a newer edit or to a delete.
bool update_unless_newer(const char* table, qint64 id, const json& values, qint64 made_at) {
    // Two edits of a row, made at 9:00 and 9:05, are replayed at 12:00. The first passes the time
    // check and sets `updated_at` to 12:00; the second would fail it, but the row is now in the
    // set and is updated without the check.
    const json rows =
        t_replayed_rows.contains(id)
            ? update_rows(table, id, values)
            : client::get_client()
                  .table(QString::fromLatin1(table))
                  .update(values)
                  .eq(QStringLiteral("id"), id)
                  .lt(QStringLiteral("updated_at"), repository::timestamp_text(made_at * 1000))
                  .execute();
    const bool applied = rows.is_array() && !rows.empty();
    // Only a write that was applied exempts its row. If another device changed the row at 9:10, a
    // waiting edit from 9:00 loses, and one from 9:20 is still checked and wins.
    if (applied)
        t_replayed_rows.insert(id);
    return applied;
}

// Every column is sent each time, so the write must carry them all: a missing text would overwrite
// the stored one with an empty string. A topic without a category sends null, which clears the
// column.
json topic_values(const json& args) {
    const std::optional<QString> category = category_of(args);
    return {{"name", str(text_of(args, "name"))},
            {"description", str(text_of(args, "description"))},
            {"color", str(text_of(args, "color"))},
            {"category", category ? str(*category) : json(nullptr)}};
}

// Leaves out the done flag and the order, which have kinds of their own, so an edit of the text
// does not undo them.
json item_values(const json& args) {
    return {{"title", str(text_of(args, "title"))},
            {"body", str(text_of(args, "body"))},
            {"estimated_minutes", int_of(args, "minutes")}};
}

// Sent at once, an update applies; one that waited in the outbox applies unless the row changed
// (or went) since. An update of a row that is gone is refused: "row not found", 404.
Outcome send_update(const char* table, const Write& write, const Ids& ids, const json& values,
                    bool replay) {
    const qint64 id = ids.resolve(id_of(write.args));
    // A direct write ends the run of replays. From here on a newer `updated_at` may be someone
    // else's edit again, so the exemptions are dropped.
    if (!replay)
        t_replayed_rows.clear();
    if (replay)
        return update_unless_newer(table, id, values, write.made_at) ? Outcome::Applied
                                                                     : Outcome::Superseded;
    // Here an empty result can only mean that the row is gone, since the update has no time
    // condition. It is an error, whereas a replay reports it as superseded.
    const json rows = update_rows(table, id, values);
    if (!rows.is_array() || rows.empty())
        throw BackendError(QStringLiteral("row not found"), 404);
    return Outcome::Applied;
}

// Every row of `rows` whose `column` is `id`.
template <class Change>
void for_rows(json& rows, const char* column, qint64 id, Change change) {
    // A missing or damaged list is left as it is. Rows are checked for an integer in `column`
    // before it is read, so an odd row is skipped instead of throwing.
    if (!rows.is_array())
        return;
    for (json& row : rows)
        if (row.is_object() && row.value(column, json()).is_number_integer() &&
            row[column].get<qint64>() == id)
            change(row);
}

// Matches rows just as `for_rows` does. With "topic_id" as the column it removes all the items of
// a topic at once.
void erase_rows(json& rows, const char* column, qint64 id) {
    if (!rows.is_array())
        return;
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [column, id](const json& row) {
                                  return row.is_object() &&
                                         row.value(column, json()).is_number_integer() &&
                                         row[column].get<qint64>() == id;
                              }),
               rows.end());
}

} // namespace

// The names used here are the ones `decode` looks for; renaming one would make writes that are
// already stored unreadable or incomplete.
QByteArray encode(const Write& write) {
    const json body = {{"kind", str(write.kind)},
                       {"args", write.args},
                       {"title", str(write.title)},
                       {"made_at", write.made_at}};
    return QByteArray::fromStdString(body.dump());
}

Write decode(const QByteArray& bytes) {
    // With exceptions turned off, bytes that are not JSON give a discarded value, which is no
    // object and so is refused by the next check along with a missing kind.
    const json body = json::parse(bytes.toStdString(), nullptr, false);
    if (!body.is_object() || !body.value("kind", json()).is_string())
        throw QuillmarkError(QStringLiteral("an unreadable outbox write"));
    Write write;
    write.kind = text_of(body, "kind");
    write.args = body.value("args", json::object());
    write.title = text_of(body, "title");
    // Without a valid time the write counts as made at 0, so on replay it gives way to a row with
    // any later `updated_at`.
    write.made_at =
        body.value("made_at", json(0)).is_number_integer() ? body["made_at"].get<qint64>() : 0;
    return write;
}

// Made once for a write and kept in its arguments, so that every attempt to send it carries the
// same key. A new key for each attempt would make a resend look like a different write.
QString new_client_key() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The state is nested because it and the log entry both have a stability and a difficulty. Its
// names are the row's columns, which lets `apply_locally` merge it into the row as it stands.
Write review(const review_records::GradedReview& graded, const QString& title) {
    const ReviewLogEntry& entry = graded.entry;
    return {ITEM_REVIEW,
            {{"id", entry.item_id},
             {"key", str(entry.client_key)},
             {"grade", entry.grade},
             {"elapsed_days", entry.elapsed_days},
             {"scheduled_days", entry.scheduled_days},
             {"stability", entry.stability},
             {"difficulty", entry.difficulty},
             {"reviewed_at", str(entry.reviewed_at)},
             {"state", review_columns(graded.state)}},
            title};
}

// Only replayed updates and reorderings can come back as superseded. The other kinds either return
// Applied or pass on the exception of the call that failed.
Outcome send(const Write& write, const Ids& ids, bool replay) {
    const json& args = write.args;
    if (write.kind == QLatin1String(ITEM_DONE))
        return send_update("roadmap_items", write, ids, {{"is_done", args.value("done", false)}},
                           replay);
    if (write.kind == QLatin1String(ITEM_UPDATE))
        return send_update("roadmap_items", write, ids, item_values(args), replay);
    if (write.kind == QLatin1String(TOPIC_UPDATE))
        return send_update("topics", write, ids, topic_values(args), replay);
    if (write.kind == QLatin1String(ITEM_ORDER)) {
        QList<item_ordering::OrderChange> changes;
        // Each change is a triple that starts with the item's id and ends with its new order: [12,
        // 0, 3] puts item 12 at order 3. An entry of another shape is skipped, and the others
        // still count.
        for (const json& change : args.value("changes", json::array()))
            if (change.is_array() && change.size() == 3)
                changes.append({ids.resolve(change[0].get<qint64>()), change[1].get<int>(),
                                change[2].get<int>()});
        if (!replay) {
            item_ordering::apply(changes);
            return Outcome::Applied;
        }
        bool all = true;
        // Each row is judged by itself, and the update stands before `&&` so that it runs even
        // after an earlier one lost. If the second of three moves is superseded, the first and
        // third are still made and the result is Superseded.
        for (const item_ordering::OrderChange& change : std::as_const(changes))
            all = update_unless_newer("roadmap_items", change.item_id,
                                      {{"item_order", change.new_order}}, write.made_at) &&
                  all;
        return all ? Outcome::Applied : Outcome::Superseded;
    }
    if (write.kind == QLatin1String(ITEM_CREATE)) {
        // The topic may itself have been created by an earlier write, so its id is resolved too;
        // that write must have been sent before this one.
        const RoadmapItem item = repository::create_roadmap_item(
            ids.resolve(id_of(args, "topic_id")), text_of(args, "title"), text_of(args, "body"),
            int_of(args, "order"), int_of(args, "minutes"), text_of(args, "key"));
        if (item.id) {
            // Ties the id the write was made with to the backend's, so that waiting writes which
            // name the former reach the new row.
            ids.settle(id_of(args), *item.id);
            // Its updated_at is this create's own: the writes waiting after it still apply.
            t_replayed_rows.insert(*item.id);
        }
        return Outcome::Applied;
    }
    if (write.kind == QLatin1String(TOPIC_CREATE)) {
        const Topic topic = repository::create_topic(
            text_of(args, "name"), text_of(args, "description"), text_of(args, "color"),
            category_of(args), text_of(args, "key"));
        if (topic.id)
            ids.settle(id_of(args), *topic.id);
        return Outcome::Applied;
    }
    // Deletes have no time check, on replay either: a waiting delete removes the row even if it
    // was edited later.
    if (write.kind == QLatin1String(ITEM_DELETE)) {
        repository::delete_roadmap_item(ids.resolve(id_of(args)));
        return Outcome::Applied;
    }
    if (write.kind == QLatin1String(TOPIC_DELETE)) {
        repository::delete_topic(ids.resolve(id_of(args)));
        return Outcome::Applied;
    }
    // Tips have text ids that do not depend on the backend, so there is nothing to resolve.
    if (write.kind == QLatin1String(TIP_DISMISS)) {
        repository::dismiss_tip(text_of(args, "tip_id"));
        return Outcome::Applied;
    }
    // A review carries absolute values and its log row a client key: sent again, it changes
    // nothing. An item gone meanwhile refuses it.
    if (write.kind == QLatin1String(ITEM_REVIEW)) {
        const qint64 id = ids.resolve(id_of(args));
        const review_records::GradedReview graded = graded_review_of(args, id);
        repository::record_review(graded.entry, graded.state);
        // Its updated_at is this review's own: the writes waiting after it still apply.
        t_replayed_rows.insert(id);
        return Outcome::Applied;
    }
    // Like a review it goes out without a time check, so it also takes effect on a row that was
    // edited after the write was made.
    if (write.kind == QLatin1String(ITEM_UNREVIEW)) {
        const qint64 id = ids.resolve(id_of(args));
        repository::clear_item_review(id);
        t_replayed_rows.insert(id);
        return Outcome::Applied;
    }
    // Raised instead of returning an outcome, so that a write nobody handled does not pass for one
    // that was sent.
    throw QuillmarkError(QStringLiteral("an outbox write of an unknown kind: %1").arg(write.kind));
}

// Brings the local rows to where the write will leave the backend. Ids are used as they stand in
// the write, not resolved. It may run again over rows that already have the change, provided the
// writes are applied in order: a repeated create puts back the original values, which the edits
// after it must then change again. An unknown kind changes no row.
void apply_locally(const Write& write, json& workspace) {
    if (!workspace.is_object())
        workspace = json::object();
    // Handled before the row lists are touched, so dismissing a tip does not add empty ones to the
    // workspace.
    if (write.kind == QLatin1String(TIP_DISMISS)) {
        json& dismissed = workspace[DISMISSED_TIPS];
        if (!dismissed.is_array())
            dismissed = json::array();
        const json tip_id = text_of(write.args, "tip_id").toStdString();
        // A tip dismissed twice is listed once.
        if (std::find(dismissed.begin(), dismissed.end(), tip_id) == dismissed.end())
            dismissed.push_back(tip_id);
        return;
    }
    // A missing key is added as null and then made an array below. The map behind a JSON object
    // keeps its elements in place, so `topics` stays valid when "items" is added.
    json& topics = workspace["topics"];
    json& items = workspace["items"];
    if (!topics.is_array())
        topics = json::array();
    if (!items.is_array())
        items = json::array();
    const json& args = write.args;
    if (write.kind == QLatin1String(ITEM_DONE)) {
        for_rows(items, "id", id_of(args),
                 [&](json& row) { row["is_done"] = args.value("done", false); });
    } else if (write.kind == QLatin1String(ITEM_UPDATE)) {
        // Merges the edited columns into the row and keeps the others, such as the done flag and
        // the order.
        for_rows(items, "id", id_of(args), [&](json& row) { row.update(item_values(args)); });
    } else if (write.kind == QLatin1String(TOPIC_UPDATE)) {
        for_rows(topics, "id", id_of(args), [&](json& row) { row.update(topic_values(args)); });
    } else if (write.kind == QLatin1String(ITEM_ORDER)) {
        // Reads the same triples as `send`; only the id and the new order matter here.
        for (const json& change : args.value("changes", json::array()))
            if (change.is_array() && change.size() == 3)
                for_rows(items, "id", change[0].get<qint64>(),
                         [&](json& row) { row["item_order"] = change[2]; });
    } else if (write.kind == QLatin1String(ITEM_CREATE)) {
        RoadmapItem item{id_of(args, "topic_id"), text_of(args, "title")};
        item.id = id_of(args);
        item.body = text_of(args, "body");
        item.item_order = int_of(args, "order");
        item.estimated_minutes = int_of(args, "minutes");
        // Applied again over rows that have it already, it still makes one row.
        erase_rows(items, "id", *item.id);
        items.push_back(repository::row_of(item));
    } else if (write.kind == QLatin1String(TOPIC_CREATE)) {
        Topic topic{text_of(args, "name")};
        topic.id = id_of(args);
        topic.description = text_of(args, "description");
        topic.color = text_of(args, "color");
        topic.category = category_of(args);
        // As with items, an older row with this id is dropped first. The new one goes to the end
        // of the list, whatever place the old one had.
        erase_rows(topics, "id", *topic.id);
        topics.push_back(repository::row_of(topic));
    } else if (write.kind == QLatin1String(ITEM_DELETE)) {
        erase_rows(items, "id", id_of(args));
    } else if (write.kind == QLatin1String(TOPIC_DELETE)) {
        erase_rows(topics, "id", id_of(args));
        // The local lists are not linked, so the topic's items have to be removed here, or they
        // would remain without a topic.
        erase_rows(items, "topic_id", id_of(args));
    } else if (write.kind == QLatin1String(ITEM_REVIEW)) {
        for_rows(items, "id", id_of(args),
                 [&](json& row) { row.update(args.value("state", json::object())); });
    } else if (write.kind == QLatin1String(ITEM_UNREVIEW)) {
        for_rows(items, "id", id_of(args), [](json& row) {
            // The columns are removed, not set to zero; erasing one that is not there does
            // nothing, so an item that was never reviewed is left as it is.
            for (const char* column : REVIEW_COLUMNS)
                row.erase(column);
        });
    }
}

} // namespace outbox
