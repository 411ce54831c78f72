#include "services/search_service.h"

#include <QHash>

#include <algorithm>
#include <numeric>
#include <optional>

namespace search_service {
namespace {

const QString DEFAULT_COLOR = QStringLiteral("#1A73E8");
const QString TOPIC_SUBTITLE = QStringLiteral("Topic");
const QString ITEM_SUBTITLE = QStringLiteral("Roadmap item");

struct Row {
    int tier;
    quint64 prefix; // the key's first four code-point ranks, for quick comparisons
    QString key;
    SearchResult result;
};

// Lower-casing every record on each keystroke dominates the cost of a search; most texts are
// ASCII, where lower-casing is one subtraction and needs no copy, so they take a fast path.
struct Needle {
    QString text; // trimmed and lower-cased
    bool ascii = true;
};

bool is_ascii(QStringView text) {
    // Branch-free blocks, so the compiler can vectorise the scan.
    constexpr qsizetype BLOCK = 32;
    const char16_t* data = reinterpret_cast<const char16_t*>(text.data());
    const qsizetype size = text.size();
    qsizetype at = 0;
    for (; at + BLOCK <= size; at += BLOCK) {
        char16_t bits = 0;
        for (qsizetype i = 0; i < BLOCK; ++i)
            bits |= data[at + i];
        if (bits >= 0x80)
            return false;
    }
    char16_t bits = 0;
    for (; at < size; ++at)
        bits |= data[at];
    return bits < 0x80;
}

char16_t ascii_lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Whether the ASCII `text`, lower-cased, has the needle at `at`.
bool ascii_match_at(QStringView text, qsizetype at, const QString& needle) {
    const QChar* h = text.data() + at;
    const QChar* n = needle.constData();
    for (qsizetype i = 0; i < needle.size(); ++i)
        if (ascii_lower(h[i].unicode()) != n[i].unicode())
            return false;
    return true;
}

bool ascii_contains(QStringView text, const Needle& needle) {
    if (!needle.ascii)
        return false;
    const qsizetype last = text.size() - needle.text.size();
    const QChar lower = needle.text.front();
    const QChar upper =
        QChar(lower.unicode() >= u'a' && lower.unicode() <= u'z' ? char16_t(lower.unicode() - 32)
                                                                 : lower.unicode());
    // Candidates for the first character come from Qt's vectorised character search, each case
    // scanned on its own and only advanced once used.
    qsizetype next_lower = text.indexOf(lower);
    qsizetype next_upper = upper == lower ? -1 : text.indexOf(upper);
    while (true) {
        qsizetype at = next_lower;
        if (at < 0 || (next_upper >= 0 && next_upper < at))
            at = next_upper;
        if (at < 0 || at > last)
            return false;
        if (ascii_match_at(text, at, needle.text))
            return true;
        if (at == next_lower)
            next_lower = text.indexOf(lower, at + 1);
        else
            next_upper = text.indexOf(upper, at + 1);
    }
}

QString lowered(const QString& text) {
    if (!is_ascii(text))
        return text.toLower();
    const auto upper = std::find_if(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() != ascii_lower(c.unicode());
    });
    if (upper == text.cend())
        return text;
    QString out(text.size(), Qt::Uninitialized);
    std::transform(text.cbegin(), text.cend(), out.begin(),
                   [](QChar c) { return QChar(ascii_lower(c.unicode())); });
    return out;
}

bool contains_lowered(const QString& text, const Needle& needle) {
    return is_ascii(text) ? ascii_contains(text, needle) : text.toLower().contains(needle.text);
}

// The tier of a record; none when nothing matches.
std::optional<int> score(const Needle& needle, const QString& primary, const QString& secondary) {
    if (is_ascii(primary)) {
        const qsizetype size = needle.text.size();
        if (needle.ascii && primary.size() >= size && ascii_match_at(primary, 0, needle.text))
            return primary.size() == size ? 0 : 1;
        if (ascii_contains(primary, needle))
            return 2;
    } else {
        const QString key = primary.toLower();
        if (key == needle.text)
            return 0;
        if (key.startsWith(needle.text))
            return 1;
        if (key.contains(needle.text))
            return 2;
    }
    if (!secondary.isEmpty() && contains_lowered(secondary, needle))
        return 3;
    return std::nullopt;
}

// UTF-16 order differs from code-point order once surrogates meet characters from U+E000 up;
// shifting both ranges restores code-point order without decoding.
char16_t code_point_rank(char16_t unit) {
    if (unit < 0xD800)
        return unit;
    return unit >= 0xE000 ? char16_t(unit - 0x800) : char16_t(unit + 0x2000);
}

bool code_point_less(const QString& a, const QString& b) {
    const qsizetype common = std::min(a.size(), b.size());
    const QChar* left = a.constData();
    const QChar* right = b.constData();
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = left[i].unicode();
        const char16_t y = right[i].unicode();
        if (x != y)
            return code_point_rank(x) < code_point_rank(y);
    }
    return a.size() < b.size();
}

// Padding with 0, the lowest rank, keeps a shorter key first, as in code_point_less; equal
// prefixes need the full comparison.
quint64 prefix_of(const QString& key) {
    quint64 prefix = 0;
    for (qsizetype i = 0; i < 4; ++i)
        prefix = (prefix << 16) | (i < key.size() ? code_point_rank(key[i].unicode()) : 0);
    return prefix;
}

} // namespace

QList<SearchResult> search(const QString& query, const QList<Topic>& topics,
                           const QList<RoadmapItem>& items) {
    Needle needle;
    needle.text = query.trimmed().toLower();
    if (needle.text.isEmpty())
        return {};
    needle.ascii = is_ascii(needle.text);

    QHash<qint64, const Topic*> topics_by_id;
    topics_by_id.reserve(topics.size());
    for (const Topic& topic : topics)
        if (topic.id)
            topics_by_id.insert(*topic.id, &topic);

    std::vector<Row> rows;
    for (const Topic& topic : topics) {
        if (!topic.id)
            continue;
        const std::optional<int> tier = score(needle, topic.name, topic.description);
        if (!tier)
            continue;
        QString key = lowered(topic.name);
        const quint64 prefix = prefix_of(key);
        rows.push_back(
            {*tier, prefix, std::move(key),
             SearchResult{QStringLiteral("topic"), *topic.id, *topic.id, topic.name,
                          topic.description.isEmpty() ? TOPIC_SUBTITLE : topic.description,
                          topic.color}});
    }
    for (const RoadmapItem& item : items) {
        if (!item.id)
            continue;
        const std::optional<int> tier = score(needle, item.title, item.body);
        if (!tier)
            continue;
        QString key = lowered(item.title);
        const Topic* topic = topics_by_id.value(item.topic_id, nullptr);
        const quint64 prefix = prefix_of(key);
        rows.push_back({*tier, prefix, std::move(key),
                        SearchResult{QStringLiteral("item"), *item.id, item.topic_id, item.title,
                                     topic ? topic->name : ITEM_SUBTITLE,
                                     topic ? topic->color : DEFAULT_COLOR}});
    }

    // Sorting positions moves far less than sorting the rows themselves.
    std::vector<qsizetype> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&rows](qsizetype a, qsizetype b) {
        if (rows[a].tier != rows[b].tier)
            return rows[a].tier < rows[b].tier;
        if (rows[a].prefix != rows[b].prefix)
            return rows[a].prefix < rows[b].prefix;
        return code_point_less(rows[a].key, rows[b].key);
    });

    QList<SearchResult> results;
    results.reserve(qsizetype(rows.size()));
    for (qsizetype index : order)
        results.append(std::move(rows[index].result));
    return results;
}

} // namespace search_service
