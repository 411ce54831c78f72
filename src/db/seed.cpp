#include "db/seed.h"

#include "db/client.h"
#include "errors.h"

namespace seed {
namespace {

qint64 id_of(const nlohmann::json& rows) {
    const nlohmann::json& row = rows.is_array() && !rows.empty() ? rows[0] : rows;
    if (!row.is_object() || !row.contains("id") || !row["id"].is_number_integer())
        throw BackendError(QStringLiteral("The backend stored no row"));
    return row["id"].get<qint64>();
}

} // namespace

qint64 seed_topic(client::Client& client, const QString& user_id, const SeedTopic& topic_data) {
    const nlohmann::json existing = client.table(QStringLiteral("topics"))
                                        .select(QStringLiteral("id"))
                                        .eq(QStringLiteral("user_id"), user_id)
                                        .eq(QStringLiteral("name"), topic_data.name)
                                        .maybe_single()
                                        .execute();
    if (existing.is_object())
        return id_of(existing);

    const nlohmann::json topic = {{"user_id", user_id.toStdString()},
                                  {"name", topic_data.name.toStdString()},
                                  {"description", topic_data.description.toStdString()},
                                  {"color", topic_data.color.toStdString()}};
    const qint64 topic_id = id_of(client.table(QStringLiteral("topics")).insert(topic).execute());

    // One request for the steps and one for their questions: a seed cut short by a lost
    // session leaves as little half done as it can.
    nlohmann::json rows = nlohmann::json::array();
    for (const SeedItem& item : topic_data.items)
        rows.push_back({{"topic_id", topic_id},
                        {"title", item.title.toStdString()},
                        {"body", item.body.toStdString()},
                        {"item_order", item.order},
                        {"estimated_minutes", item.estimated_minutes}});
    if (rows.empty())
        return topic_id;
    const nlohmann::json stored =
        client.table(QStringLiteral("roadmap_items")).insert(rows).execute();
    if (!stored.is_array() || stored.size() != rows.size())
        throw BackendError(QStringLiteral("The backend stored no row"));
    // The answer lists the rows as sent; a step is only given its question when the row in its
    // place is that step.
    nlohmann::json tasks = nlohmann::json::array();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SeedItem& item = topic_data.items.at(qsizetype(i));
        if (item.task.isEmpty())
            continue;
        if (stored[i].value("title", nlohmann::json()) != rows[i]["title"])
            throw BackendError(QStringLiteral("The backend stored other rows"));
        tasks.push_back({{"item_id", id_of(stored[i])}, {"body", item.task.toStdString()}});
    }
    if (!tasks.empty())
        client.table(QStringLiteral("comprehension_tasks")).insert(tasks).execute();
    return topic_id;
}

bool seed_once(client::Client& client, const QString& user_id, const SeedTopic& topic_data) {
    // One conditional update both reads and sets the flag, so two sign-ins never both seed.
    const nlohmann::json claimed =
        client.table(QStringLiteral("users"))
            .update({{"starter_seeded", true}})
            .eq(QStringLiteral("id"), user_id)
            .eq(QStringLiteral("starter_seeded"), QStringLiteral("false"))
            .execute();
    if (!claimed.is_array() || claimed.empty())
        return false;
    seed_topic(client, user_id, topic_data);
    return true;
}

} // namespace seed
