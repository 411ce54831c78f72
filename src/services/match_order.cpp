#include "services/match_order.h"

#include "services/text_match.h"

#include <algorithm>
#include <bit>

namespace {

using Row = MatchOrder::Row;

// UTF-16 order differs from code-point order once surrogates meet characters from U+E000 up;
// shifting both ranges restores code-point order without decoding.
char16_t code_point_rank(char16_t unit) {
    if (unit < 0xD800)
        return unit;
    return unit >= 0xE000 ? char16_t(unit - 0x800) : char16_t(unit + 0x2000);
}

// A three-way radix quicksort: it reads the common beginnings of similar keys once per row rather
// than once per comparison, as a comparison sort would.
class KeySort {
public:
    explicit KeySort(const char16_t* keys) : keys_(keys) {}

    void sort(Row* first, Row* last) const {
        const int budget = 2 * int(std::bit_width(size_t(last - first))) + 2;
        sort_from(first, last, 0, budget);
    }

private:
    // Ranges this small are sorted by comparison.
    static constexpr qsizetype SMALL_RANGE = 16;

    // The rank at `depth` plus one, and 0 once the key has ended, so that shorter keys come first.
    int unit_at(const Row& row, qsizetype depth) const {
        return depth < row.key_size ? int(keys_[row.key_at + depth]) + 1 : 0;
    }

    // For rows whose keys agree before `depth`.
    bool less_from(const Row& a, const Row& b, qsizetype depth) const {
        const char16_t* left = keys_ + a.key_at;
        const char16_t* right = keys_ + b.key_at;
        const qsizetype common = std::min(a.key_size, b.key_size);
        for (; depth < common; ++depth)
            if (left[depth] != right[depth])
                return left[depth] < right[depth];
        return a.key_size != b.key_size ? a.key_size < b.key_size : a.index < b.index;
    }

    void sort_from(Row* first, Row* last, qsizetype depth, int budget) const {
        while (last - first > SMALL_RANGE && budget > 0) {
            const int pivot = median_unit(first, last, depth);
            Row* less_end = first;
            Row* greater_begin = last;
            for (Row* row = first; row < greater_begin;) {
                const int unit = unit_at(*row, depth);
                if (unit < pivot)
                    std::swap(*less_end++, *row++);
                else if (unit > pivot)
                    std::swap(*row, *--greater_begin);
                else
                    ++row;
            }
            sort_from(first, less_end, depth, budget - 1);
            sort_from(greater_begin, last, depth, budget - 1);
            if (pivot == 0) {
                // These keys have all ended: equal, so in the order they were added.
                std::sort(less_end, greater_begin,
                          [](const Row& a, const Row& b) { return a.index < b.index; });
                return;
            }
            // Similar keys share long beginnings; skip them in one pass rather than a pass each.
            const bool all_equal = first == less_end && last == greater_begin;
            first = less_end;
            last = greater_begin;
            depth = all_equal ? common_depth(first, last, depth + 1) : depth + 1;
        }
        // Small ranges, and any that keep splitting badly, take comparison sorting.
        std::sort(first, last,
                  [this, depth](const Row& a, const Row& b) { return less_from(a, b, depth); });
    }

    // How far from `depth` on the keys of the rows all agree, stopping where the shortest ends.
    qsizetype common_depth(const Row* first, const Row* last, qsizetype depth) const {
        const char16_t* lead = keys_ + first->key_at;
        qsizetype common = first->key_size;
        for (const Row* row = first + 1; row != last && common > depth; ++row) {
            const char16_t* key = keys_ + row->key_at;
            common = std::min(common, row->key_size);
            qsizetype at = depth;
            while (at < common && key[at] == lead[at])
                ++at;
            common = at;
        }
        return common;
    }

    int median_unit(const Row* first, const Row* last, qsizetype depth) const {
        const int a = unit_at(*first, depth);
        const int b = unit_at(first[(last - first) / 2], depth);
        const int c = unit_at(last[-1], depth);
        return std::max(std::min(a, b), std::min(std::max(a, b), c));
    }

    const char16_t* keys_;
};

} // namespace

MatchOrder::MatchOrder(qsizetype names, qsizetype units) {
    rows_.reserve(size_t(names));
    keys_.reserve(size_t(names + units));
}

void MatchOrder::add(int tier, qsizetype index, const QString& name) {
    const size_t at = keys_.size();
    keys_.push_back(char16_t(tier));
    // ASCII names, the common case, are lower-cased here without a copy, and rank as they are.
    const bool ascii = TextMatch::is_ascii(name);
    const QString lowered = ascii ? QString() : name.toLower();
    const QStringView text = ascii ? QStringView(name) : QStringView(lowered);
    keys_.resize(at + 1 + size_t(text.size()));
    if (ascii)
        std::transform(text.begin(), text.end(), keys_.begin() + qsizetype(at) + 1, [](QChar c) {
            const char16_t unit = c.unicode();
            return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit;
        });
    else
        std::transform(text.begin(), text.end(), keys_.begin() + qsizetype(at) + 1,
                       [](QChar c) { return code_point_rank(c.unicode()); });
    rows_.push_back({index, qsizetype(at), qsizetype(keys_.size() - at)});
}

std::vector<qsizetype> MatchOrder::sorted() {
    KeySort(keys_.data()).sort(rows_.data(), rows_.data() + rows_.size());
    std::vector<qsizetype> indices(rows_.size());
    std::transform(rows_.begin(), rows_.end(), indices.begin(),
                   [](const Row& row) { return row.index; });
    return indices;
}
