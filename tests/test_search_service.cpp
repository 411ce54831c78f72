/*
 * Checks a text search over topics and roadmap items: what matches, in which order, and what each
 * result carries. Hand-written rows fix the ranking, with results shortened by ids() to marks such
 * as "t3". Each row goes through both the free search() and a prepared Collection, which must
 * agree. Random collections then compare the two on many more inputs and with a limit on the
 * number of results. All of it works on lists in memory, without a backend.
 */
#include "services/search_service.h"

#include <QRandomGenerator>
#include <QTest>

using search_service::search;
using search_service::SearchResult;

namespace {

Topic topic(qint64 id, const QString& name, const QString& description = {},
            const QString& color = "#E53935") {
    // The id is set separately, so a Topic built directly from its texts has none. The row on
    // records without id relies on that.
    Topic t{name, description, color};
    t.id = id;
    return t;
}

// The topic need not exist in the searched list; several rows use items whose topic is absent.
RoadmapItem item(qint64 id, qint64 topic_id, const QString& title, const QString& body = {}) {
    RoadmapItem i{topic_id, title, body};
    i.id = id;
    return i;
}

// "t3" for topic 3, "i7" for item 7, in result order.
QStringList ids(const QList<SearchResult>& results) {
    QStringList out;
    for (const SearchResult& result : results)
        out.append((result.kind == "topic" ? "t" : "i") + QString::number(result.id));
    return out;
}

// Texts from a few words that share beginnings, in mixed case, with accents, the Kelvin sign,
// and, unless only Latin-1 is asked for, a letter outside the basic plane and a character from
// U+E000 up; now and then nothing at all.
QString random_text(QRandomGenerator& random, int max_words, bool latin1_only = false) {
    // The last two words must stay last, because latin1_only leaves them out by position. The
    // Kelvin sign is not Latin-1 itself but lower-cases to a plain k, so it may stay among the
    // others: what counts is the lower-cased text.
    static const QStringList words = {"Data",
                                      "data",
                                      "DATA",
                                      "dat",
                                      "da",
                                      "Structures",
                                      "struct",
                                      "graph",
                                      "Graphs",
                                      QString::fromUtf8("d\xC3\xA4ta"),
                                      QString::fromUtf8("\xC3\x84ra"),
                                      QString::fromUtf8("\xE2\x84\xAA"
                                                        "elvin"),
                                      "a",
                                      "A",
                                      " ",
                                      QString::fromUtf8("\xF0\x9D\x90\x80x"),
                                      QString::fromUtf8("\xEF\xBD\x81"
                                                        "b")};
    // 17 words in all, or the first 15 when the lower-cased text has to fit Latin-1.
    const int choices = int(words.size()) - (latin1_only ? 2 : 0);
    // The upper bound is exclusive, so this gives 0 to max_words, and 0 makes an empty text.
    const int count = int(random.bounded(max_words + 1));
    QString text;
    // About two joins in three have no space, as in "Datagraph", so matches also start in the
    // middle of a word.
    for (int i = 0; i < count; ++i)
        text += (i > 0 && random.bounded(3) == 0 ? " " : "") + words[random.bounded(choices)];
    return text;
}

} // namespace

class TestSearchService : public QObject {
    Q_OBJECT

private slots:
    void ranking_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<Topic>>("topics");
        QTest::addColumn<QList<RoadmapItem>>("items");
        QTest::addColumn<QStringList>("expected");

        // The names are single spaces, which an untrimmed query of one space would find. Trimming
        // leaves an empty query, and that finds nothing.
        QTest::newRow("blank query") << "   " << QList<Topic>{topic(1, " ")}
                                     << QList<RoadmapItem>{item(2, 1, " ")} << QStringList{};
        QTest::newRow("empty query")
            << "" << QList<Topic>{topic(1, "a")} << QList<RoadmapItem>{} << QStringList{};
        QTest::newRow("exact before prefix")
            << "python" << QList<Topic>{topic(1, "Python basics"), topic(2, "PYTHON")}
            << QList<RoadmapItem>{} << QStringList{"t2", "t1"};
        QTest::newRow("query trimmed and lower-cased")
            << "  PyThOn " << QList<Topic>{topic(1, "Python basics"), topic(2, "python")}
            << QList<RoadmapItem>{} << QStringList{"t2", "t1"};
        // Topic 2 matches in its name and comes first. The other two match only in their secondary
        // text and are ordered by title, "groups" before "maths", so here the item precedes the
        // topic. The kind decides only between equal titles.
        QTest::newRow("substring in name before description")
            << "gebra"
            << QList<Topic>{topic(1, "Maths", "All about algebra"), topic(2, "Linear Algebra")}
            << QList<RoadmapItem>{item(3, 1, "Groups", "abstract algebra")}
            << QStringList{"t2", "i3", "t1"};
        QTest::newRow("topic before item on equal key")
            << "sql" << QList<Topic>{topic(1, "SQL")} << QList<RoadmapItem>{item(2, 1, "sql")}
            << QStringList{"t1", "i2"};
        // Comparing the titles as written would give Bx, Cx, ax, since capitals sort before small
        // letters.
        QTest::newRow("items by lower-cased title")
            << "x" << QList<Topic>{}
            << QList<RoadmapItem>{item(1, 9, "Bx"), item(2, 9, "ax"), item(3, 9, "Cx")}
            << QStringList{"i2", "i1", "i3"};
        // The ids are deliberately out of order: a tie broken by id would give i3, i4, i5.
        QTest::newRow("equal keys keep input order")
            << "lesson" << QList<Topic>{}
            << QList<RoadmapItem>{item(5, 1, "Lesson"), item(3, 1, "lesson"), item(4, 1, "LESSON")}
            << QStringList{"i5", "i3", "i4"};
        QTest::newRow("code points, not UTF-16 units")
            << "z"
            << QList<Topic>{}
            // U+1D400 (a surrogate pair) is above U+FF41 as a code point, below it as UTF-16.
            << QList<RoadmapItem>{item(1, 1, QString::fromUtf8("z\xF0\x9D\x90\x80")),
                                  item(2, 1, QString::fromUtf8("z\xEF\xBD\x81")), item(3, 1, "zz")}
            << QStringList{"i3", "i2", "i1"};
        // Both titles contain the query past their start, so the title decides. U+00E9 lies above
        // z, which puts "ze" first, whereas a locale's collation would sort the accented letter
        // near e.
        QTest::newRow("no locale collation") << "e" << QList<Topic>{}
                                             << QList<RoadmapItem>{item(1, 1,
                                                                        QString::fromUtf8("\xC3\xA9"
                                                                                          "e")),
                                                                   item(2, 1, "ze")}
                                             << QStringList{"i2", "i1"};
        QTest::newRow("records without id skipped")
            << "go" << QList<Topic>{Topic{"Go"}, topic(2, "Go")}
            << QList<RoadmapItem>{RoadmapItem{2, "Go"}, item(4, 2, "Go")}
            << QStringList{"t2", "i4"};
        // "Data and stats" holds both parts of the query, but not next to each other.
        QTest::newRow("spaces inside the query are one substring")
            << "data st" << QList<Topic>{topic(1, "Data Structures"), topic(2, "Data and stats")}
            << QList<RoadmapItem>{} << QStringList{"t1"};
        QTest::newRow("unicode lower-casing") << QString::fromUtf8("\xC3\x9C"
                                                                   "BER")
                                              << QList<Topic>{topic(1, QString::fromUtf8("\xC3\xBC"
                                                                                         "ber"))}
                                              << QList<RoadmapItem>{} << QStringList{"t1"};
        QTest::newRow("no accent folding") << "uber"
                                           << QList<Topic>{topic(1, QString::fromUtf8("\xC3\xBC"
                                                                                      "ber"))}
                                           << QList<RoadmapItem>{} << QStringList{};
        QTest::newRow("secondary only when not empty")
            << "x" << QList<Topic>{topic(1, "a", "")} << QList<RoadmapItem>{item(2, 1, "b", "X")}
            << QStringList{"i2"};
    }

    void ranking() {
        QFETCH(QString, query);
        QFETCH(QList<Topic>, topics);
        QFETCH(QList<RoadmapItem>, items);
        QFETCH(QStringList, expected);
        // The lists share their data until one is written to, so these copies keep the old values
        // if a search were to change its input.
        const auto topics_before = topics;
        const auto items_before = items;
        QCOMPARE(ids(search(query, topics, items)), expected);
        QCOMPARE(ids(search_service::Collection(topics, items).search(query)), expected);
        QCOMPARE(topics, topics_before);
        QCOMPARE(items, items_before);
    }

    // The overlay may be typed into before it was given anything to search.
    void empty_collections_find_nothing() {
        for (const search_service::Collection& collection :
             {search_service::Collection(), search_service::Collection({}, {})}) {
            QVERIFY(collection.search("a").isEmpty());
            QVERIFY(collection.search("a", 30).isEmpty());
        }
    }

    // The overlay's search over a collection lower-cased once, asked for the first 30, must give
    // exactly the first 30 of the full search, fields and all.
    void limited_search_is_the_head_of_the_full_one() {
        // The fixed seed makes each run use the same collections, so a failure can be repeated.
        QRandomGenerator random(20261215);
        for (int round = 0; round < 300; ++round) {
            // Every other collection is all Latin-1, which is searched one byte a character.
            const bool latin1 = round % 2 == 0;
            QList<Topic> topics;
            const int topic_count = int(random.bounded(12));
            for (int i = 0; i < topic_count; ++i) {
                // The colour differs for each topic, for example "#01b207" for i = 1, so a result
                // coloured from the wrong topic shows up. Ids come from 1 to 9 for up to 11
                // topics, which makes shared ids likely.
                Topic t{random_text(random, 3, latin1), random_text(random, 6, latin1),
                        QString("#%1").arg(i * 111111 % 0xFFFFFF, 6, 16, QChar('0'))};
                // Some without id, some sharing one.
                if (random.bounded(8) != 0)
                    t.id = random.bounded(1, 10);
                topics.append(t);
            }
            QList<RoadmapItem> items;
            const int item_count = int(random.bounded(120));
            for (int i = 0; i < item_count; ++i) {
                // Topic ids here run from 1 to 11 while topics stop at 9, so some items belong to
                // no listed topic and need the fallback subtitle and colour.
                RoadmapItem it{random.bounded(1, 12), random_text(random, 3, latin1),
                               random_text(random, 10, latin1)};
                if (random.bounded(10) != 0)
                    it.id = i + 1;
                items.append(it);
            }
            // Built once for all eight queries, so a search that changed the collection would
            // spoil the later ones.
            const search_service::Collection collection(topics, items);
            for (int q = 0; q < 8; ++q) {
                // Drawn from all the words even when the collection is Latin-1, so characters that
                // such a collection cannot hold are searched for too. The query may also be empty
                // or blank.
                const QString query = random_text(random, 2);
                const QList<SearchResult> full = search(query, topics, items);
                // Either the 30 of the overlay or a small limit from 0 to 4. A limit of 0 must
                // give an empty list, and mid() gives the whole list when it is shorter than the
                // limit.
                const qsizetype limit = random.bounded(2) == 0 ? 30 : random.bounded(5);
                QCOMPARE(collection.search(query, limit), full.mid(0, limit));
                QCOMPARE(collection.search(query), full);
            }
        }
    }

    void result_fields() {
        const QList<Topic> topics{topic(1, "Rust", "", "#43A047"),
                                  topic(2, "Rusty tools", "Shell\nand editors", "#FB8C00")};
        const QList<RoadmapItem> items{item(10, 1, "Rust traits", "body"),
                                       item(11, 99, "Rust macros")};
        const QList<SearchResult> results = search("rust", topics, items);
        // "Rust" is exact and leads. The rest begin with the query and follow by title, with the
        // space in "rust macros" sorting before the y of "rusty". Topic 1 has no description, so
        // its subtitle is "Topic". Item 10 takes name and colour from topic 1, while topic 99 is
        // not listed and item 11 gets the general subtitle and the default colour.
        const QList<SearchResult> expected{
            {"topic", 1, 1, "Rust", "Topic", "#43A047"},
            {"item", 11, 99, "Rust macros", "Roadmap item", "#1A73E8"},
            {"item", 10, 1, "Rust traits", "Rust", "#43A047"},
            {"topic", 2, 2, "Rusty tools", "Shell\nand editors", "#FB8C00"},
        };
        // Must come before the loop, which reads results at each index of expected. A failed
        // QCOMPARE leaves the test here.
        QCOMPARE(results.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // Compared field by field, so that a failure names the field that differs.
            QCOMPARE(results[i].kind, expected[i].kind);
            QCOMPARE(results[i].id, expected[i].id);
            QCOMPARE(results[i].topic_id, expected[i].topic_id);
            QCOMPARE(results[i].title, expected[i].title);
            QCOMPARE(results[i].subtitle, expected[i].subtitle);
            QCOMPARE(results[i].color, expected[i].color);
        }
        QCOMPARE(SearchResult{}.color, QString("#1A73E8"));
    }
};

QTEST_GUILESS_MAIN(TestSearchService)
#include "test_search_service.moc"
