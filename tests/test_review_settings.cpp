/*
 * Checks that review settings survive bad or partial preference data and a trip through the file.
 * The first test passes JSON values straight to from_preferences; the second saves, loads and
 * looks at the raw file. The preference file is removed before each test, so no value leaks from
 * one to the next.
 */
#include "services/preferences.h"
#include "services/review_settings.h"

#include <QDir>
#include <QFile>
#include <QTest>

using nlohmann::ordered_json;
using review_settings::ReviewSettings;

// Lets a QTest data column carry a JSON value.
Q_DECLARE_METATYPE(ordered_json)

class TestReviewSettings : public QObject {
    Q_OBJECT

private slots:
    // The test's own home (set by CTest): start without a preference file.
    void init() { QFile::remove(preferences::settings_path()); }

    void read_from_preferences_data() {
        QTest::addColumn<ordered_json>("stored");
        QTest::addColumn<double>("retention");
        QTest::addColumn<int>("cap");

        // A retention of 0.90 and a cap of 50 are the defaults, used for each value that is absent
        // or of the wrong type.
        QTest::newRow("nothing stored") << ordered_json::object() << 0.90 << 50;
        QTest::newRow("not an object") << ordered_json::array({1, 2}) << 0.90 << 50;
        QTest::newRow("both stored")
            << ordered_json{{"review_retention", 0.85}, {"review_daily_cap", 120}} << 0.85 << 120;
        QTest::newRow("texts are not numbers")
            << ordered_json{{"review_retention", "0.8"}, {"review_daily_cap", "20"}} << 0.90 << 50;
        QTest::newRow("retention below the range")
            << ordered_json{{"review_retention", 0.5}} << 0.70 << 50;
        // A whole number is accepted as a retention too: 1 is read and then lowered to 0.97.
        QTest::newRow("retention above the range")
            << ordered_json{{"review_retention", 1}} << 0.97 << 50;
        QTest::newRow("cap below one") << ordered_json{{"review_daily_cap", 0}} << 0.90 << 1;
        // 1e12 does not fit a 32-bit int, so the limit has to be applied before the value is
        // narrowed.
        QTest::newRow("cap far too high")
            << ordered_json{{"review_daily_cap", 1e12}} << 0.90 << 9999;
        QTest::newRow("fractional cap") << ordered_json{{"review_daily_cap", 30.6}} << 0.90 << 31;
    }

    void read_from_preferences() {
        QFETCH(ordered_json, stored);
        QFETCH(double, retention);
        QFETCH(int, cap);
        QCOMPARE(review_settings::from_preferences(stored), (ReviewSettings{retention, cap}));
    }

    // Saving keeps the other programs' members and clamps what it writes.
    void saved_settings_load_again() {
        QCOMPARE(review_settings::load(), review_settings::defaults());
        // Written first, so that the save below has a foreign member to preserve.
        QVERIFY(preferences::merge_write({{preferences::THEME, "dark"}}));

        QVERIFY(review_settings::save({0.8, 75}));
        QCOMPARE(review_settings::load(), (ReviewSettings{0.8, 75}));
        QCOMPARE(preferences::read_string(preferences::THEME), QString("dark"));

        QVERIFY(review_settings::save({0.2, -5}));
        // Reads the raw members, because load clamps as well and would hide an out-of-range value
        // in the file.
        QCOMPARE(preferences::read()["review_retention"].get<double>(), 0.70);
        QCOMPARE(preferences::read()["review_daily_cap"].get<int>(), 1);
    }
};

QTEST_GUILESS_MAIN(TestReviewSettings)
#include "test_review_settings.moc"
