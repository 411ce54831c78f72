#pragma once

#include "models/records.h"

#include <QHash>
#include <QList>
#include <QString>

#include <vector>

// Ranks topics and roadmap items against the search overlay's query. Pure and stateless.
namespace search_service {

struct SearchResult {
    QString kind; // "topic" or "item"
    qint64 id = 0;
    qint64 topic_id = 0;
    QString title;
    QString subtitle;
    QString color = QStringLiteral("#1A73E8");

    bool operator==(const SearchResult&) const = default;
};

// Matches, best first: the name or title equal to the query, then starting with it, then
// containing it, then a match only in the description or body; within a tier by lower-cased
// name or title in code-point order, else in the given order (topics before items). The query
// is trimmed and lower-cased; an empty one finds nothing. Records without id are skipped.
QList<SearchResult> search(const QString& query, const QList<Topic>& topics,
                           const QList<RoadmapItem>& items);

// Topics and items searched again and again, as the overlay does on every keystroke of one
// opening: their texts are lower-cased once, here, into two contiguous buffers.
class Collection {
public:
    Collection() = default;
    Collection(const QList<Topic>& topics, const QList<RoadmapItem>& items);

    // The first `limit` results of search(query, topics, items), in its order; all of them
    // when `limit` is negative. Only those are ordered and built.
    QList<SearchResult> search(const QString& query, qsizetype limit = -1) const;

private:
    // A record with an id, topics first; where its lower-cased texts start. One more entry
    // than there are records marks where the last texts end.
    struct Record {
        qsizetype index;
        qsizetype name_at;
        qsizetype body_at;
    };

    QList<Topic> m_topics;
    QList<RoadmapItem> m_items;
    QHash<qint64, qsizetype> m_topics_by_id;
    template <class Unit>
    QList<SearchResult> search_in(const std::vector<Unit>& names, const std::vector<Unit>& bodies,
                                  const std::vector<Unit>& needle, qsizetype limit) const;

    std::vector<Record> m_records;
    // The lower-cased names and bodies, one byte a character while all of them are Latin-1 (half
    // the memory to scan, twice the characters per comparison), else in UTF-16.
    bool m_narrow = false;
    std::vector<unsigned char> m_narrow_names;
    std::vector<unsigned char> m_narrow_bodies;
    std::vector<char16_t> m_names;
    std::vector<char16_t> m_bodies;
};

} // namespace search_service
