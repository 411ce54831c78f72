#pragma once

#include <QString>

#include <vector>

// Orders matches by tier, then by lower-cased name in code-point order (no locale collation), then
// in the order they were added: what a stable sort on (tier, name) gives, at a fraction of the
// cost for thousands of similar names.
class MatchOrder {
public:
    // A match and where its key, the tier followed by the name as code-point ranks, sits among
    // the keys.
    struct Row {
        qsizetype index;
        qsizetype key_at;
        qsizetype key_size;
    };

    // Room for `names` names holding `units` UTF-16 units between them.
    MatchOrder(qsizetype names, qsizetype units);

    // `tier` from 0 to 3; `index` identifies the match to the caller.
    void add(int tier, qsizetype index, const QString& name);

    // The indices, best first.
    std::vector<qsizetype> sorted();

private:
    std::vector<Row> rows_;
    std::vector<char16_t> keys_;
};
