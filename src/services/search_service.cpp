#include "services/search_service.h"

#include "services/match_order.h"
#include "services/text_match.h"

#include <QHash>

#include <optional>

namespace search_service {
namespace {

const QString DEFAULT_COLOR = QStringLiteral("#1A73E8");
const QString TOPIC_SUBTITLE = QStringLiteral("Topic");
const QString ITEM_SUBTITLE = QStringLiteral("Roadmap item");

// Scanning is bound by memory: every item's texts sit in blocks of their own, and each first read
// of one stalls. Asking for the texts of an item a few places ahead overlaps those waits.
constexpr qsizetype PREFETCH_AHEAD = 4;

void prefetch_texts(const RoadmapItem& item) {
    __builtin_prefetch(item.title.constData());
    const char* body = reinterpret_cast<const char*>(item.body.constData());
    __builtin_prefetch(body);
    __builtin_prefetch(body + 64);
}

// The tier of a record; none when nothing matches.
std::optional<int> score(const TextMatch& query, const QString& primary, const QString& secondary) {
    switch (query.place_in(primary)) {
    case TextMatch::Placement::Equal:
        return 0;
    case TextMatch::Placement::Prefix:
        return 1;
    case TextMatch::Placement::Inside:
        return 2;
    case TextMatch::Placement::Absent:
        break;
    }
    if (!secondary.isEmpty() && query.found_in(secondary))
        return 3;
    return std::nullopt;
}

} // namespace

QList<SearchResult> search(const QString& query, const QList<Topic>& topics,
                           const QList<RoadmapItem>& items) {
    QString needle = query.trimmed().toLower();
    if (needle.isEmpty())
        return {};
    const TextMatch match(std::move(needle));

    qsizetype name_units = 0;
    for (const Topic& topic : topics)
        name_units += topic.name.size();
    for (const RoadmapItem& item : items)
        name_units += item.title.size();
    // Topics take the first indices, items those after them.
    MatchOrder order(topics.size() + items.size(), name_units);
    for (qsizetype i = 0; i < topics.size(); ++i) {
        const Topic& topic = topics[i];
        if (!topic.id)
            continue;
        if (const std::optional<int> tier = score(match, topic.name, topic.description))
            order.add(*tier, i, topic.name);
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i + PREFETCH_AHEAD < items.size())
            prefetch_texts(items[i + PREFETCH_AHEAD]);
        const RoadmapItem& item = items[i];
        if (!item.id)
            continue;
        if (const std::optional<int> tier = score(match, item.title, item.body))
            order.add(*tier, topics.size() + i, item.title);
    }
    const std::vector<qsizetype> ranked = order.sorted();

    QHash<qint64, const Topic*> topics_by_id;
    topics_by_id.reserve(topics.size());
    for (const Topic& topic : topics)
        if (topic.id)
            topics_by_id.insert(*topic.id, &topic);

    QList<SearchResult> results;
    results.reserve(qsizetype(ranked.size()));
    for (const qsizetype index : ranked) {
        if (index < topics.size()) {
            const Topic& topic = topics[index];
            results.append({QStringLiteral("topic"), *topic.id, *topic.id, topic.name,
                            topic.description.isEmpty() ? TOPIC_SUBTITLE : topic.description,
                            topic.color});
        } else {
            const RoadmapItem& item = items[index - topics.size()];
            const Topic* topic = topics_by_id.value(item.topic_id, nullptr);
            results.append({QStringLiteral("item"), *item.id, item.topic_id, item.title,
                            topic ? topic->name : ITEM_SUBTITLE,
                            topic ? topic->color : DEFAULT_COLOR});
        }
    }
    return results;
}

} // namespace search_service
