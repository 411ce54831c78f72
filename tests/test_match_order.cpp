#include "services/match_order.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <numeric>

namespace {

struct Match {
    int tier;
    QString name;
};

// Code-point order of the lower-cased names: UTF-32 compares code points directly.
std::vector<qsizetype> stable_reference(const std::vector<Match>& matches) {
    std::vector<qsizetype> order(matches.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const Match& left = matches[size_t(a)];
        const Match& right = matches[size_t(b)];
        if (left.tier != right.tier)
            return left.tier < right.tier;
        return left.name.toLower().toUcs4() < right.name.toLower().toUcs4();
    });
    return order;
}

std::vector<qsizetype> ordered(const std::vector<Match>& matches) {
    MatchOrder order(qsizetype(matches.size()), 0);
    for (size_t i = 0; i < matches.size(); ++i)
        order.add(matches[i].tier, qsizetype(i), matches[i].name);
    return order.sorted();
}

// Names built from a few words, so that many share long beginnings or are equal, with some
// capitals, characters beyond ASCII and surrogate pairs.
QString random_name(QRandomGenerator& random) {
    static const QStringList WORDS = {"introduction",
                                      "Introduction",
                                      "intro",
                                      "data",
                                      "DATA",
                                      "z",
                                      "",
                                      QString::fromUtf8("\xC3\x89t\xC3\xA9"),
                                      QString::fromUtf8("\xEF\xBD\x81"),
                                      QString::fromUtf8("\xF0\x9D\x90\x80"),
                                      "a b"};
    QString name;
    const int words = random.bounded(4);
    for (int i = 0; i < words; ++i)
        name += WORDS[random.bounded(int(WORDS.size()))] + (random.bounded(3) ? " " : "");
    return name;
}

} // namespace

class TestMatchOrder : public QObject {
    Q_OBJECT

private slots:
    void small_cases() {
        // Tier first; then lower-cased code points, so "ax" < "Bx" and U+FF41 < U+1D400 although
        // the latter's UTF-16 units are smaller; equal names keep their order.
        const std::vector<Match> matches{{1, "Bx"},
                                         {1, "ax"},
                                         {0, "zz"},
                                         {2, QString::fromUtf8("\xF0\x9D\x90\x80")},
                                         {2, QString::fromUtf8("\xEF\xBD\x81")},
                                         {1, "AX"},
                                         {1, "a"}};
        QCOMPARE(ordered(matches), (std::vector<qsizetype>{2, 6, 1, 5, 0, 4, 3}));
        QCOMPARE(ordered({}), std::vector<qsizetype>{});
    }

    // Large random sets take the radix path; all must match a stable sort.
    void agrees_with_stable_sort() {
        QRandomGenerator random(11);
        for (int round = 0; round < 40; ++round) {
            std::vector<Match> matches(size_t(random.bounded(1, 3000)));
            for (Match& match : matches)
                match = {random.bounded(4), random_name(random)};
            QCOMPARE(ordered(matches), stable_reference(matches));
        }
    }

    void identical_names_keep_their_order() {
        std::vector<Match> matches(500, Match{3, "Same title"});
        matches[250] = {3, "same title"};
        std::vector<qsizetype> expected(500);
        std::iota(expected.begin(), expected.end(), 0);
        QCOMPARE(ordered(matches), expected);
    }
};

QTEST_GUILESS_MAIN(TestMatchOrder)
#include "test_match_order.moc"
