/*
 * Checks how the settings file under the home folder is read and merged, comparing the exact bytes
 * on disk. A table drives the writer test: each row seeds the file, names one writer with its
 * value and gives the bytes expected afterwards. The other tests cover reading without a file, a
 * member of the wrong type and a write that cannot succeed. They all share one folder, so `init`
 * deletes it before each test and each row.
 */
#include "services/preferences.h"

#include "services/locale_service.h"
#include "views/theme.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

QString folder() {
    return QDir::homePath() + "/.config/quillmark";
}
QString file_path() {
    return folder() + "/settings.json";
}

// A failed QVERIFY in a helper marks the test as failed but returns only from the helper, so the
// caller runs on. The content is flushed when `file` goes out of scope.
void write(const QByteArray& content) {
    QVERIFY(QDir().mkpath(folder()));
    QFile file(file_path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray read_bytes() {
    QFile file(file_path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestPreferences : public QObject {
    Q_OBJECT

private slots:
    void init() { QDir(folder()).removeRecursively(); }

    void writers_merge_in_place_data() {
        QTest::addColumn<QByteArray>("before"); // empty: no file
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("first write")
            << QByteArray() << "theme:dark" << QByteArray("{\n  \"theme\": \"dark\"\n}");
        QTest::newRow("existing member keeps its place")
            << QByteArray(R"({"locale":"de","theme":"light","last_update_check":"x"})")
            << "theme:dark"
            << QByteArray("{\n  \"locale\": \"de\",\n  \"theme\": \"dark\",\n"
                          "  \"last_update_check\": \"x\"\n}");
        QTest::newRow("new member goes last")
            << QByteArray(R"({"theme": "system", "locale": "de"})") << "check:2026-12-15 04:55"
            << QByteArray("{\n  \"theme\": \"system\",\n  \"locale\": \"de\",\n"
                          "  \"last_update_check\": \"2026-12-15 04:55\"\n}");
        QTest::newRow("array replaced by an object")
            << QByteArray("[\"theme\", \"dark\"]") << "theme:dark"
            << QByteArray("{\n  \"theme\": \"dark\"\n}");
        QTest::newRow("damaged file replaced") << QByteArray("{\"theme\": \"da") << "locale:fr"
                                               << QByteArray("{\n  \"locale\": \"fr\"\n}");
        // The bytes C3 AB are U+00EB and become one escape; F0 9F 98 80 is U+1F600, beyond 16
        // bits, and becomes a surrogate pair. Member b stays before a, so nested objects keep
        // their order too.
        QTest::newRow("non-ASCII escaped, others' members kept")
            << QByteArray(
                   "{\"name\": \"Zo\xC3\xAB \xF0\x9F\x98\x80\", \"n\": {\"b\": 1, \"a\": [2]}}")
            << "locale:uz"
            << QByteArray("{\n  \"name\": \"Zo\\u00eb \\ud83d\\ude00\",\n  \"n\": {\n"
                          "    \"b\": 1,\n    \"a\": [\n      2\n    ]\n  },\n"
                          "  \"locale\": \"uz\"\n}");
        // The literal is split because a hex escape takes every hex digit that follows: unsplit,
        // the c would become part of the escape.
        QTest::newRow("non-ASCII written by a writer")
            << QByteArray("{}")
            << "check:15 d\xC3\xA9"
               "c."
            << QByteArray("{\n  \"last_update_check\": \"15 d\\u00e9c.\"\n}");
    }

    void writers_merge_in_place() {
        QFETCH(QByteArray, before);
        QFETCH(QString, writer);
        QFETCH(QByteArray, after);
        if (!before.isEmpty())
            write(before);
        // Takes all that follows the first colon, so "check:2026-12-15 04:55" gives "2026-12-15
        // 04:55" with its second colon intact.
        const QString value = writer.section(':', 1);
        if (writer.startsWith("theme:"))
            theme::save_theme_preference(*theme::theme_mode_from_value(value));
        else if (writer.startsWith("locale:"))
            locale_service::save_locale_preference(value);
        else
            QVERIFY(
                preferences::merge_write({{preferences::LAST_UPDATE_CHECK, value.toStdString()}}));
        QCOMPARE(read_bytes(), after);
        // A temporary file left beside the settings under a visible name would fail here.
        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList{"settings.json"});
    }

    void reading_creates_the_folder_not_the_file() {
        QVERIFY(!QDir(folder()).exists());
        QVERIFY(preferences::read().empty());
        QCOMPARE(theme::load_theme_preference(), theme::ThemeMode::LIGHT);
        QCOMPARE(preferences::read_string(preferences::LOCALE), QString());
        QVERIFY(QDir(folder()).exists());
        QVERIFY(!QFile::exists(file_path()));
    }

    void read_string_takes_only_texts() {
        write(R"({"last_update_check": "2026-12-15 04:55", "locale": 3})");
        QCOMPARE(preferences::read_string(preferences::LAST_UPDATE_CHECK),
                 QString("2026-12-15 04:55"));
        QCOMPARE(preferences::read_string(preferences::LOCALE), QString());
    }

    void failed_write_is_reported_and_harmless() {
        // A folder in the file's place: the rename cannot replace it.
        QVERIFY(QDir().mkpath(file_path() + "/occupied"));
        QVERIFY(!preferences::merge_write({{preferences::THEME, "dark"}}));
        // This call has no result to check, so the failure shows only in the next line: the theme
        // read back is still LIGHT, the value given when nothing is stored.
        theme::save_theme_preference(theme::ThemeMode::DARK);
        QCOMPARE(theme::load_theme_preference(), theme::ThemeMode::LIGHT);
        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "test_preferences.moc"
