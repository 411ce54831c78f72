/*
 * Checks where TextMatch places a lower-case needle in a text of any case: equal, prefix, inside
 * or absent. A table of named cases covers the edges of case folding and of long texts, then
 * thousands of random pairs are compared with reference, a slow but plain implementation. In both
 * tests found_in must say the same as place_in, namely true for anything but Absent.
 */
#include "services/text_match.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

using Placement = TextMatch::Placement;

// What the matcher must agree with: full Unicode lower-casing, then plain comparison.
Placement reference(const QString& needle, const QString& text) {
    // Only the text is lowered, so the needle must arrive in lower case. Equal is tested before
    // Prefix because an equal text also starts with the needle.
    const QString lowered = text.toLower();
    if (lowered == needle)
        return Placement::Equal;
    if (lowered.startsWith(needle))
        return Placement::Prefix;
    return lowered.contains(needle) ? Placement::Inside : Placement::Absent;
}

// Mostly ASCII letters of both cases, some neighbours of the case bit ('@', '[', '`', '{') and a
// few characters that are not ASCII: ones that lower-case to ASCII letters, accented letters, and
// units from 0x8000 up (full-width letters of both cases, Hangul).
QString random_text(QRandomGenerator& random, int size) {
    static const QString ALPHABET = QStringLiteral("abcABC xyzXYZ@[`{-") + QChar(0x212A) +
                                    QChar(0x0130) + QChar(0x00E9) + QChar(0x00C9) + QChar(0xFF21) +
                                    QChar(0xFF41) + QChar(0xAC00);
    QString text;
    for (int i = 0; i < size; ++i) {
        const int pick = random.bounded(100);
        text += pick < 97 ? ALPHABET[random.bounded(19)]
                          : ALPHABET[19 + random.bounded(int(ALPHABET.size()) - 19)];
    }
    return text;
}

} // namespace

class TestTextMatch : public QObject {
    Q_OBJECT

private slots:
    void placements_data() {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Placement>("expected");

        // Forty units push a match well past the start of the text.
        const QString long_tail = QString(40, 'x');
        QTest::newRow("equal in other case") << "python"
                                             << "PyThOn" << Placement::Equal;
        QTest::newRow("prefix") << "py"
                                << "Python" << Placement::Prefix;
        QTest::newRow("inside") << "th"
                                << "Python" << Placement::Inside;
        QTest::newRow("absent") << "ruby"
                                << "Python" << Placement::Absent;
        QTest::newRow("needle longer than text") << "pythons"
                                                 << "Python" << Placement::Absent;
        // '@' is 0x40 and '`' is 0x60, the same 0x20 apart as 'A' and 'a'. Setting that bit
        // without checking for a letter would make them match.
        QTest::newRow("case bit is not folded for symbols") << "@"
                                                            << "`" << Placement::Absent;
        QTest::newRow("bracket is not a letter") << "["
                                                 << "{" << Placement::Absent;
        // The text has 83 units and the match fills 80 to 82, so a search that stops short of the
        // last units misses it.
        QTest::newRow("match ending the text after a long run")
            << "end" << long_tail + long_tail + "END" << Placement::Inside;
        // ABCD takes indexes 14 to 17, so two of its units lie in the first sixteen and two after
        // them.
        QTest::newRow("match across the sixteenth unit")
            << "abcd" << QString(14, 'x') + "ABCD" + long_tail << Placement::Inside;
        // The sign is not ASCII but lower-cases to the ASCII letter k, so an ASCII needle can
        // match a non-ASCII text.
        QTest::newRow("kelvin sign lower-cases to k")
            << "kelvin" << QChar(0x212A) + QStringLiteral("elvin") << Placement::Equal;
        QTest::newRow("kelvin sign far into a long text")
            << "ok" << long_tail + "O" + QChar(0x212A) + long_tail << Placement::Inside;
        // The capital lower-cases to the accented small letter, which is a different character
        // from a plain e.
        QTest::newRow("no accent folding") << "e" << QString(QChar(0x00C9)) << Placement::Absent;
        QTest::newRow("full-width letters fold among themselves")
            << QString(QChar(0xFF41)) << long_tail + QChar(0xFF21) << Placement::Inside;
        QTest::newRow("non-ASCII needle")
            << QString(QChar(0x00E9)) << long_tail + QChar(0x00C9) << Placement::Inside;
        // One character outside the basic plane takes two UTF-16 units; the needle is both of
        // them, found at index 1.
        QTest::newRow("surrogate pair")
            << QString::fromUtf8("\xF0\x9D\x90\x80") << QString::fromUtf8("a\xF0\x9D\x90\x80")
            << Placement::Inside;
    }

    void placements() {
        QFETCH(QString, needle);
        QFETCH(QString, text);
        QFETCH(Placement, expected);
        const TextMatch match(needle);
        QCOMPARE(match.place_in(text), expected);
        QCOMPARE(match.found_in(text), expected != Placement::Absent);
    }

    // Random texts of every length around the vector widths, with needles cut from them (so most
    // are found) and needles of their own, against plain lower-casing.
    void agrees_with_lower_casing() {
        // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
        QRandomGenerator random(7);
        for (int round = 0; round < 20000; ++round) {
            const QString text = random_text(random, random.bounded(80));
            QString needle;
            if (!text.isEmpty() && random.bounded(2) == 0) {
                const int at = random.bounded(int(text.size()));
                // The cut stays inside the text: with 10 units and a start at 7, the length is 1
                // to 3. Lowering comes last because both matchers expect a lower-case needle.
                needle = text.mid(at, 1 + random.bounded(int(text.size()) - at)).toLower();
            } else {
                needle = random_text(random, 1 + random.bounded(4)).toLower();
            }
            if (needle.isEmpty())
                continue;
            const TextMatch match(needle);
            const Placement expected = reference(needle, text);
            if (match.place_in(text) != expected ||
                match.found_in(text) != (expected != Placement::Absent))
                QFAIL(qPrintable(QStringLiteral("needle \"%1\" in \"%2\"").arg(needle, text)));
        }
    }
};

QTEST_GUILESS_MAIN(TestTextMatch)
#include "test_text_match.moc"
