#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>

namespace review_records {
struct GradedReview;
}

// The writes the window makes, as data: each is stored in the local store's outbox before it is
// sent, and sent again after an outage until the backend has answered it. Sending one again is
// harmless: updates carry absolute values, creates carry a client key the backend keeps unique.
namespace outbox {

inline constexpr char ITEM_DONE[] = "item.done"; // {id, done}
inline constexpr char ITEM_CREATE[] =
    "item.create"; // {id, key, topic_id, title, body, order, minutes}
inline constexpr char ITEM_UPDATE[] = "item.update"; // {id, title, body, minutes}
inline constexpr char ITEM_DELETE[] = "item.delete"; // {id}
inline constexpr char ITEM_ORDER[] = "item.order";   // {changes: [[id, old, new], …]}
inline constexpr char TOPIC_CREATE[] =
    "topic.create"; // {id, key, name, description, color, category}
inline constexpr char TOPIC_UPDATE[] = "topic.update"; // {id, name, description, color, category}
inline constexpr char TOPIC_DELETE[] = "topic.delete"; // {id}
inline constexpr char TIP_DISMISS[] = "tip.dismiss";   // {tip_id}
// A graded review: the log entry (its client key stores it once) and the item's state after it.
inline constexpr char ITEM_REVIEW[] =
    "item.review"; // {id, key, grade, elapsed_days, scheduled_days, reviewed_at, state: {…}}
inline constexpr char ITEM_UNREVIEW[] = "item.unreview"; // {id}

// The snapshot key of the last-seen workspace:
// {"topics": [rows], "items": [rows], "dismissed_tips": [tip ids]}.
inline constexpr char WORKSPACE_SNAPSHOT[] = "workspace";
inline constexpr char DISMISSED_TIPS[] = "dismissed_tips";

struct Write {
    QString kind;
    nlohmann::json args = nlohmann::json::object();
    // What the user knows the row by, for the message when the backend refuses it.
    QString title;
    // When it was made (ms since the epoch, UTC): a row changed elsewhere after it wins.
    qint64 made_at = 0;
};

QByteArray encode(const Write& write);
// Raises QuillmarkError for bytes that are not a write.
Write decode(const QByteArray& bytes);

// A fresh client key for a create.
QString new_client_key();

// The write that stores a graded review; `title` names its item.
Write review(const review_records::GradedReview& graded, const QString& title);

// Maps the ids a write names (provisional ones included) to the backend's, and learns the
// backend's id of a row a create made.
struct Ids {
    std::function<qint64(qint64)> resolve;
    std::function<void(qint64 provisional, qint64 stored)> settle;
};

// What became of a write the backend answered.
enum class Outcome {
    Applied,
    // Replayed after an outage, it lost to the row's state on the backend: the row changed
    // there after the write was made, or it is gone.
    Superseded,
};

// Sends the write. `replay`: it waited in the outbox, so a row changed (or deleted) elsewhere
// since it was made wins over it. Backend and network errors reach the caller.
Outcome send(const Write& write, const Ids& ids, bool replay);

// The write applied to the last-seen workspace: what the window showed at once, kept for the
// next start.
void apply_locally(const Write& write, nlohmann::json& workspace);

} // namespace outbox
