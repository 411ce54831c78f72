#pragma once

#include <QString>

// Where a lower-cased needle occurs in texts compared in lower case. ASCII texts, the common case,
// are searched with vector instructions and never copied; other texts are lower-cased in full
// (U+212A KELVIN SIGN lower-cases to "k", so an ASCII needle can match them too).
class TextMatch {
public:
    enum class Placement { Equal, Prefix, Inside, Absent };

    // One character a match must hold at `offset` from its start. OR-ing `fold` (0x20 for
    // letters) into a text character folds its ASCII case; others compare as they are.
    struct Probe {
        qsizetype offset = 0;
        char16_t unit = 0;
        char16_t fold = 0;
    };

    // `needle` must already be lower-cased and not empty.
    explicit TextMatch(QString needle);

    // Where the needle occurs in `text` lower-cased: the whole of it, its beginning, anywhere.
    Placement place_in(const QString& text) const;
    bool found_in(const QString& text) const;

    static bool is_ascii(QStringView text);

private:
    QString needle_;
    bool ascii_ = true;
    Probe first_;
    Probe last_;
};
