/*
 * Checks the category lookups against fixed expectations. Labels are compared row by row from a
 * data table, while topic suggestions are checked by count and by their first and last entries.
 * Two tests also pin sizes and order, so adding or reordering categories means updating the
 * numbers here.
 */
#include "services/categories.h"

#include <QTest>

using categories::category_label;
using categories::suggested_topics_for;

using OptionalText = std::optional<QString>;

class TestCategories : public QObject {
    Q_OBJECT

private slots:
    void label_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("label");
        // When present is false the slug column is ignored and nullopt is passed, which must give
        // an empty label.
        QTest::newRow("absent") << false << QString() << QString();
        QTest::newRow("empty") << true << QString() << QString();
        QTest::newRow("known") << true << "arts_design"
                               << "Arts & Design";
        QTest::newRow("first") << true << "general"
                               << "General";
        // Matching is exact: a slug differing in case or padding counts as unknown and comes back
        // unchanged.
        QTest::newRow("case differs") << true << "Arts_Design"
                                      << "Arts_Design";
        QTest::newRow("padded") << true << " arts_design"
                                << " arts_design";
        QTest::newRow("unknown") << true << "cooking"
                                 << "cooking";
    }

    void label() {
        QFETCH(bool, present);
        QFETCH(QString, slug);
        QFETCH(QString, label);
        QCOMPARE(category_label(present ? OptionalText(slug) : std::nullopt), label);
    }

    void suggestions() {
        const QStringList cs = suggested_topics_for(QString("computer_science"));
        QCOMPARE(cs.size(), 8);
        QCOMPARE(cs.first(), QString("Data Structures and Algorithms"));
        QCOMPARE(cs.last(), QString("Cybersecurity Basics"));
        // An absent, empty, unknown or wrongly cased slug gives an empty list, not an error.
        for (const auto& slug : {OptionalText(), OptionalText(""), OptionalText("cooking"),
                                 OptionalText("Computer_Science")})
            QVERIFY(suggested_topics_for(slug).isEmpty());
    }

    void every_category_has_suggestions_in_picker_order() {
        QCOMPARE(categories::CATEGORIES.size(), 9);
        QCOMPARE(categories::CATEGORIES.last().slug, QString("personal_development"));
        for (const auto& category : categories::CATEGORIES) {
            const int expected = category.slug == "computer_science" ? 8 : 6;
            QCOMPARE(suggested_topics_for(category.slug).size(), expected);
        }
        // With each category already checked above, equal sizes catch an extra entry in the topics
        // table.
        QCOMPARE(categories::SUGGESTED_TOPICS.size(), categories::CATEGORIES.size());
    }
};

QTEST_GUILESS_MAIN(TestCategories)
#include "test_categories.moc"
