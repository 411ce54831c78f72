#pragma once

#include "models/records.h"

#include <QList>
#include <QString>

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

} // namespace search_service
