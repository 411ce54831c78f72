#include "services/search_service.h"

#include "services/match_order.h"
#include "services/text_match.h"

#include <QHash>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <iterator>
#include <optional>
#include <type_traits>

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

// Topics with an id by that id; of two with the same id, the later one.
QHash<qint64, qsizetype> index_topics(const QList<Topic>& topics) {
    QHash<qint64, qsizetype> topics_by_id;
    topics_by_id.reserve(topics.size());
    for (qsizetype i = 0; i < topics.size(); ++i)
        if (topics[i].id)
            topics_by_id.insert(*topics[i].id, i);
    return topics_by_id;
}

// The result for the record at `index`: topics take the first indices, items those after.
SearchResult result_for(qsizetype index, const QList<Topic>& topics,
                        const QList<RoadmapItem>& items,
                        const QHash<qint64, qsizetype>& topics_by_id) {
    if (index < topics.size()) {
        const Topic& topic = topics[index];
        return {QStringLiteral("topic"),
                *topic.id,
                *topic.id,
                topic.name,
                topic.description.isEmpty() ? TOPIC_SUBTITLE : topic.description,
                topic.color};
    }
    const RoadmapItem& item = items[index - topics.size()];
    const qsizetype at = topics_by_id.value(item.topic_id, -1);
    const Topic* topic = at >= 0 ? &topics[at] : nullptr;
    return {QStringLiteral("item"),
            *item.id,
            item.topic_id,
            item.title,
            topic ? topic->name : ITEM_SUBTITLE,
            topic ? topic->color : DEFAULT_COLOR};
}

// Appends `text` lower-cased; ASCII texts, the common case, without a copy.
void append_lowered(std::vector<char16_t>& buffer, const QString& text) {
    if (TextMatch::is_ascii(text)) {
        std::transform(text.begin(), text.end(), std::back_inserter(buffer), [](QChar c) {
            const char16_t unit = c.unicode();
            return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit;
        });
        return;
    }
    const QString lowered = text.toLower();
    buffer.insert(buffer.end(), lowered.utf16(), lowered.utf16() + lowered.size());
}

// UTF-16 order differs from code-point order once surrogates meet characters from U+E000 up;
// shifting both ranges restores code-point order without decoding. Bytes hold Latin-1, where
// unit order is code-point order.
char16_t rank(char16_t unit) {
    if (unit < 0xD800)
        return unit;
    return unit >= 0xE000 ? char16_t(unit - 0x800) : char16_t(unit + 0x2000);
}

unsigned char rank(unsigned char unit) {
    return unit;
}

#if defined(__SSE2__)
// Equal units in 16 bytes: one mask bit per byte, so `bits` per unit.
struct WideLanes {
    static constexpr int count = 8;
    static constexpr int bits = 2;
    static __m128i splat(char16_t unit) { return _mm_set1_epi16(short(unit)); }
    static __m128i equal(__m128i a, __m128i b) { return _mm_cmpeq_epi16(a, b); }
};

struct NarrowLanes {
    static constexpr int count = 16;
    static constexpr int bits = 1;
    static __m128i splat(unsigned char unit) { return _mm_set1_epi8(char(unit)); }
    static __m128i equal(__m128i a, __m128i b) { return _mm_cmpeq_epi8(a, b); }
};

template <class Unit>
using Lanes = std::conditional_t<sizeof(Unit) == 1, NarrowLanes, WideLanes>;
#endif

// The first start at or after `from` of `needle` lying wholly before `to`; -1 when none.
template <class Unit>
qsizetype find_between(const Unit* text, qsizetype from, qsizetype to,
                       const std::vector<Unit>& needle) {
    const qsizetype size = qsizetype(needle.size());
    const Unit* units = needle.data();
    const qsizetype last_start = to - size;
    const auto matches_at = [&](qsizetype at) {
        return std::equal(units, units + size, text + at);
    };
    qsizetype at = from;
#if defined(__SSE2__)
    // A vector of starts at a time: the needle's first and last units are compared at every
    // start at once, and only starts where both fit are compared in full.
    using L = Lanes<Unit>;
    const __m128i first = L::splat(units[0]);
    const __m128i last = L::splat(units[size - 1]);
    for (; at + L::count - 1 <= last_start; at += L::count) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const __m128i tail =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + size - 1));
        unsigned candidates =
            unsigned(_mm_movemask_epi8(_mm_and_si128(L::equal(head, first), L::equal(tail, last))));
        while (candidates != 0) {
            const qsizetype start = at + std::countr_zero(candidates) / L::bits;
            candidates &= candidates - 1;
            if constexpr (L::bits == 2)
                candidates &= candidates - 1; // a lane's second bit
            if (matches_at(start))
                return start;
        }
    }
#endif
    for (; at <= last_start; ++at)
        if (matches_at(at))
            return at;
    return -1;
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

    const QHash<qint64, qsizetype> topics_by_id = index_topics(topics);
    QList<SearchResult> results;
    results.reserve(qsizetype(ranked.size()));
    for (const qsizetype index : ranked)
        results.append(result_for(index, topics, items, topics_by_id));
    return results;
}

Collection::Collection(const QList<Topic>& topics, const QList<RoadmapItem>& items)
    : m_topics(topics), m_items(items), m_topics_by_id(index_topics(m_topics)) {
    const auto add = [this](qsizetype index, const QString& name, const QString& body) {
        m_records.push_back({index, qsizetype(m_names.size()), qsizetype(m_bodies.size())});
        append_lowered(m_names, name);
        append_lowered(m_bodies, body);
    };
    for (qsizetype i = 0; i < m_topics.size(); ++i)
        if (const Topic& topic = m_topics.at(i); topic.id)
            add(i, topic.name, topic.description);
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (const RoadmapItem& item = m_items.at(i); item.id)
            add(m_topics.size() + i, item.title, item.body);
    m_records.push_back({-1, qsizetype(m_names.size()), qsizetype(m_bodies.size())});
    const auto latin1 = [](const std::vector<char16_t>& units) {
        return std::all_of(units.begin(), units.end(), [](char16_t unit) { return unit <= 0xFF; });
    };
    if (latin1(m_names) && latin1(m_bodies)) {
        m_narrow_names.assign(m_names.begin(), m_names.end());
        m_narrow_bodies.assign(m_bodies.begin(), m_bodies.end());
        m_names = {};
        m_bodies = {};
        m_narrow = true;
    }
}

QList<SearchResult> Collection::search(const QString& query, qsizetype limit) const {
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty() || limit == 0 || m_records.size() < 2)
        return {};
    if (m_narrow) {
        // Texts that are all Latin-1 cannot hold a needle that is not.
        if (std::any_of(needle.begin(), needle.end(), [](QChar c) { return c.unicode() > 0xFF; }))
            return {};
        std::vector<unsigned char> units(size_t(needle.size()));
        std::transform(needle.begin(), needle.end(), units.begin(),
                       [](QChar c) { return static_cast<unsigned char>(c.unicode()); });
        return search_in(m_narrow_names, m_narrow_bodies, units, limit);
    }
    return search_in(m_names, m_bodies,
                     std::vector<char16_t>(needle.utf16(), needle.utf16() + needle.size()), limit);
}

template <class Unit>
QList<SearchResult> Collection::search_in(const std::vector<Unit>& names,
                                          const std::vector<Unit>& bodies,
                                          const std::vector<Unit>& needle, qsizetype limit) const {
    const qsizetype size = qsizetype(needle.size());
    const qsizetype count = qsizetype(m_records.size()) - 1;
    std::vector<signed char> tiers(size_t(count), -1);

    // Names: the first occurrence in a name gives its tier; the scan then moves to the next name.
    qsizetype record = 0;
    for (qsizetype from = 0;;) {
        const qsizetype at = find_between(names.data(), from, qsizetype(names.size()), needle);
        if (at < 0)
            break;
        while (m_records[size_t(record + 1)].name_at <= at)
            ++record;
        const qsizetype start = m_records[size_t(record)].name_at;
        const qsizetype end = m_records[size_t(record + 1)].name_at;
        if (at + size > end) { // runs on into the next name
            from = at + 1;
            continue;
        }
        tiers[size_t(record)] = static_cast<signed char>(at > start            ? 2
                                                         : end - start == size ? 0
                                                                               : 1);
        from = end;
    }
    // Bodies, only over runs of records whose name did not match.
    for (qsizetype first = 0; first < count;) {
        if (tiers[size_t(first)] >= 0) {
            ++first;
            continue;
        }
        qsizetype last = first;
        while (last < count && tiers[size_t(last)] < 0)
            ++last;
        const qsizetype run_end = m_records[size_t(last)].body_at;
        record = first;
        for (qsizetype from = m_records[size_t(first)].body_at;;) {
            const qsizetype at = find_between(bodies.data(), from, run_end, needle);
            if (at < 0)
                break;
            while (m_records[size_t(record + 1)].body_at <= at)
                ++record;
            const qsizetype end = m_records[size_t(record + 1)].body_at;
            if (at + size > end) {
                from = at + 1;
                continue;
            }
            tiers[size_t(record)] = 3;
            from = end;
        }
        first = last;
    }

    struct Hit {
        int tier;
        qsizetype record;
    };
    std::vector<Hit> hits;
    for (qsizetype r = 0; r < count; ++r)
        if (tiers[size_t(r)] >= 0)
            hits.push_back({tiers[size_t(r)], r});
    // Tier, then the lower-cased name in code-point order, shorter first, then record order:
    // the stable order of the full search.
    const auto before = [this, &names](const Hit& a, const Hit& b) {
        if (a.tier != b.tier)
            return a.tier < b.tier;
        const Unit* left = names.data() + m_records[size_t(a.record)].name_at;
        const Unit* left_end = names.data() + m_records[size_t(a.record + 1)].name_at;
        const Unit* right = names.data() + m_records[size_t(b.record)].name_at;
        const Unit* right_end = names.data() + m_records[size_t(b.record + 1)].name_at;
        const auto [l, r] = std::mismatch(left, left_end, right, right_end);
        if (l != left_end && r != right_end)
            return rank(*l) < rank(*r);
        if ((l == left_end) != (r == right_end))
            return l == left_end;
        return a.record < b.record;
    };
    if (limit >= 0 && qsizetype(hits.size()) > limit) {
        std::partial_sort(hits.begin(), hits.begin() + limit, hits.end(), before);
        hits.resize(size_t(limit));
    } else {
        std::sort(hits.begin(), hits.end(), before);
    }
    QList<SearchResult> results;
    results.reserve(qsizetype(hits.size()));
    for (const Hit& hit : hits)
        results.append(
            result_for(m_records[size_t(hit.record)].index, m_topics, m_items, m_topics_by_id));
    return results;
}

} // namespace search_service
