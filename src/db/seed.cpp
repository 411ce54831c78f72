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

    for (const SeedItem& item : topic_data.items) {
        const nlohmann::json row = {{"topic_id", topic_id},
                                    {"title", item.title.toStdString()},
                                    {"body", item.body.toStdString()},
                                    {"item_order", item.order},
                                    {"estimated_minutes", item.estimated_minutes}};
        const qint64 item_id =
            id_of(client.table(QStringLiteral("roadmap_items")).insert(row).execute());
        if (item.task.isEmpty())
            continue;
        const nlohmann::json task = {{"item_id", item_id}, {"body", item.task.toStdString()}};
        client.table(QStringLiteral("comprehension_tasks")).insert(task).execute();
    }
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
