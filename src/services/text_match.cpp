/*
 * Searches texts for one lower-cased needle, copying nothing while the characters are ASCII. The
 * constructor prepares two probes, the needle's first and last characters; a scan tests both at
 * each start and compares in full only where both fit. Blocks of sixteen starts go through SSE2
 * where it is available, and a scalar loop handles the remaining starts. When the ASCII route
 * cannot decide, the whole text is lower-cased by Qt and searched again.
 */
#include "services/text_match.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <utility>

namespace {

bool is_ascii_letter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

char16_t ascii_lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

#if defined(__SSE2__)
__m128i load_units(const char16_t* text) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
}

// Whether sixteen units are ASCII: no bit above the lowest seven is set in any of them.
bool are_ascii(__m128i low, __m128i high) {
    // OR-ing the halves lets one test cover all sixteen units. A unit such as 0x00E9 keeps bit 7
    // set, so its lane differs from zero and the mask falls short of 0xFFFF.
    const __m128i high_bits = _mm_and_si128(_mm_or_si128(low, high), _mm_set1_epi16(short(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(high_bits, _mm_setzero_si128())) == 0xFFFF;
}
#endif

bool ascii_only(QStringView text) {
    const char16_t* data = text.utf16();
    const qsizetype size = text.size();
    qsizetype at = 0;
#if defined(__SSE2__)
    for (; at + 16 <= size; at += 16)
        if (!are_ascii(load_units(data + at), load_units(data + at + 8)))
            return false;
#endif
    // Gathers the bits of the units not covered by a block and tests them once at the end. An
    // empty text leaves 0 and so counts as ASCII.
    char16_t bits = 0;
    for (; at < size; ++at)
        bits |= data[at];
    return bits < 0x80;
}

// The needle with the two characters checked before a full comparison.
struct Pattern {
    QStringView needle;
    TextMatch::Probe first;
    TextMatch::Probe last;
};

bool fits(const char16_t* text, qsizetype at, const TextMatch::Probe& probe) {
    // 'K' is 0x4B, and OR-ing 0x20 gives 0x6B, 'k'. The fold must stay 0 for other characters, or
    // '@' (0x40) would pass for a backquote (0x60).
    return (text[at + probe.offset] | probe.fold) == probe.unit;
}

// Whether the ASCII `text`, lower-cased, holds the needle at `at`.
bool match_at(const char16_t* text, qsizetype at, QStringView needle) {
    const char16_t* units = needle.utf16();
    for (qsizetype i = 0; i < needle.size(); ++i)
        if (ascii_lower(text[at + i]) != units[i])
            return false;
    return true;
}

// `to` is exclusive. Every start below it must leave room for the whole needle, since neither the
// probes nor match_at check where the text ends.
bool match_between(const char16_t* text, qsizetype from, qsizetype to, const Pattern& pattern) {
    for (qsizetype at = from; at < to; ++at)
        // Both ends tested without a branch between them.
        if ((unsigned(fits(text, at, pattern.first)) & unsigned(fits(text, at, pattern.last))) &&
            match_at(text, at, pattern.needle))
            return true;
    return false;
}

// NotAscii means undecided: the caller has to lower-case the text and search that.
enum class Scan { Found, Absent, NotAscii };

#if defined(__SSE2__)
// Sixteen starts at a time: the needle's first and last characters are compared at every start at
// once, and only starts where both fit are compared in full. Leaves `at` where it stopped.
Scan scan_vectors(const char16_t* text, qsizetype& at, qsizetype last_start,
                  const Pattern& pattern) {
    const __m128i first = _mm_set1_epi16(short(pattern.first.unit));
    const __m128i first_fold = _mm_set1_epi16(short(pattern.first.fold));
    const __m128i last = _mm_set1_epi16(short(pattern.last.unit));
    const __m128i last_fold = _mm_set1_epi16(short(pattern.last.fold));
    // Distance from a match's first character to its last; 0 for a needle of one character, where
    // both probes test the same unit.
    const qsizetype span = pattern.last.offset;
    const auto fits_all = [&](__m128i head, qsizetype from) {
        const __m128i tail = load_units(text + from + span);
        return _mm_and_si128(_mm_cmpeq_epi16(_mm_or_si128(head, first_fold), first),
                             _mm_cmpeq_epi16(_mm_or_si128(tail, last_fold), last));
    };
    // All sixteen starts of a block must be possible ones, which also keeps the tail loads inside
    // the text. With 20 characters and a needle of 3, last_start is 17: one block covers starts 0
    // to 15, and 16 and 17 are left to the scalar loop. A text shorter than the needle runs no
    // block.
    for (; at + 15 <= last_start; at += 16) {
        const __m128i head_low = load_units(text + at);
        const __m128i head_high = load_units(text + at + 8);
        if (!are_ascii(head_low, head_high))
            return Scan::NotAscii;
        // Packing shrinks each 16-bit lane to a byte, so the mask holds one bit per start: 0b1000
        // stands for the start at + 3.
        unsigned candidates = unsigned(_mm_movemask_epi8(
            _mm_packs_epi16(fits_all(head_low, at), fits_all(head_high, at + 8))));
        // Clearing the lowest set bit moves on to the next candidate, so starts are tried from
        // left to right.
        for (; candidates != 0; candidates &= candidates - 1)
            if (match_at(text, at + std::countr_zero(candidates), pattern.needle))
                return Scan::Found;
    }
    return Scan::Absent;
}
#endif

// A match found in ASCII characters holds whatever else the text contains; an absent one is only
// certain for an ASCII text.
Scan scan_ascii(QStringView text, const Pattern& pattern) {
    const char16_t* data = text.utf16();
    const qsizetype last_start = text.size() - pattern.needle.size();
    qsizetype at = 0;
#if defined(__SSE2__)
    if (const Scan scan = scan_vectors(data, at, last_start, pattern); scan != Scan::Absent)
        return scan;
#endif
    // The blocks already passed were checked, so only the rest is tested, including the last
    // characters, where no match can start. Without SSE2 `at` is still 0 and this covers the whole
    // text.
    if (!ascii_only(text.sliced(at)))
        return Scan::NotAscii;
    return match_between(data, at, last_start + 1, pattern) ? Scan::Found : Scan::Absent;
}

} // namespace

TextMatch::TextMatch(QString needle) : needle_(std::move(needle)) {
    ascii_ = ascii_only(needle_);
    const auto probe = [this](qsizetype offset) {
        const char16_t unit = needle_[offset].unicode();
        return Probe{offset, unit, char16_t(is_ascii_letter(unit) ? 0x20 : 0)};
    };
    // Both probes index into the needle, which is why it must not be empty.
    first_ = probe(0);
    last_ = probe(needle_.size() - 1);
}

bool TextMatch::is_ascii(QStringView text) {
    return ascii_only(text);
}

TextMatch::Placement TextMatch::place_in(const QString& text) const {
    if (ascii_ && ascii_only(text)) {
        const qsizetype size = needle_.size();
        // Tested before the scan, because the scan tells only whether the needle occurs, not
        // where.
        if (text.size() >= size && match_at(QStringView(text).utf16(), 0, needle_))
            return text.size() == size ? Placement::Equal : Placement::Prefix;
        return scan_ascii(text, {needle_, first_, last_}) == Scan::Found ? Placement::Inside
                                                                         : Placement::Absent;
    }
    const QString lowered = text.toLower();
    if (lowered == needle_)
        return Placement::Equal;
    if (lowered.startsWith(needle_))
        return Placement::Prefix;
    return lowered.contains(needle_) ? Placement::Inside : Placement::Absent;
}

bool TextMatch::found_in(const QString& text) const {
    if (ascii_) {
        // Found and Absent are final answers; only NotAscii goes on to the lower-cased copy below.
        const Scan scan = scan_ascii(text, {needle_, first_, last_});
        if (scan != Scan::NotAscii)
            return scan == Scan::Found;
    }
    return text.toLower().contains(needle_);
}
