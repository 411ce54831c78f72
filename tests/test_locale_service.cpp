/*
 * Qt Test suite for locale_service, run against small catalogues written to a temporary folder
 * and, in some tests, against the application's own catalogues. It covers lookup with its
 * fallbacks, placeholder filling, right-to-left marking, the language table, the saved language
 * preference and lookups from several threads during a switch. The service keeps its language and
 * catalogue folder between calls, so init() resets both before every test function and every data
 * row, then deletes the settings file. Tests that need the application's catalogues pass an empty
 * folder to set_catalogue_directory() and leave the reset to the next init().
 */
#include "services/locale_service.h"

#include "services/preferences.h"
#include "strings.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// QVERIFY returns from the enclosing function, so when the file cannot be opened the test is
// marked as failed and nothing is written. The file is flushed and closed when the local QFile
// goes out of scope, which lets callers read it back at once.
void write(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A file that cannot be opened reads as empty bytes. Callers notice it through the comparison or
// the JSON parse that follows, since empty input is a parse error.
QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The path is spelled out instead of taken from preferences::settings_path(). Tests write through
// one and check through the other, so they also pin where the settings are stored.
QString settings_file() {
    return QDir::homePath() + "/.config/quillmark/settings.json";
}

// The language expected when no preference is saved. It depends on the machine running the tests,
// so it is computed through the service's own mapping and not fixed to one code.
QString os_language() {
    return locale_service::locale_from_system_name(QLocale::system().name());
}

// Each key exists for one lookup or parsing case: ONLY_ENGLISH has no German entry, and BRACES to
// STRAY_CLOSE hold brace patterns that must not be filled like ordinary placeholders. DAYS needs
// seven entries because the threading test checks the size.
const char* const ENGLISH = R"({
  "GREETING": "Hello",
  "ONLY_ENGLISH": "English only",
  "VERSION": "Version {version} is out",
  "BRACES": "{{literal}} and {version}",
  "POSITIONAL": "Step {} of {0}",
  "UNMATCHED": "Broken {version",
  "STRAY_CLOSE": "Broken } {version}",
  "TWO": "{when} from {device}",
  "DAYS": ["Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"]
})";

// EMPTY and NULLED look alike but behave differently: an empty text is an answer, a null is a gap.
// Neither key is in the English catalogue, so a fallback shows up as the key itself. The digits in
// DAYS tell a German list from an English one.
const char* const GERMAN = R"({
  "GREETING": "Hallo",
  "EMPTY": "",
  "NULLED": null,
  "DAYS": ["1", "2", "3", "4", "5", "6", "7"]
})";

} // namespace

// Qt Test runs the private slots in order of declaration: initTestCase() once, init() before each
// test function and each data row. A slot ending in _data supplies the rows for the slot of the
// same name, so the two names must be changed together.
class TestLocaleService : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so all tests share the files written in initTestCase(). A
    // test that has to change a catalogue makes its own folder, as
    // broken_catalogue_is_not_retried() does.
    QTemporaryDir m_catalogues;

    // Both settings are restored together, because a test may have left the application's
    // catalogues or another language active.
    void use_test_catalogues() {
        locale_service::set_catalogue_directory(m_catalogues.path());
        locale_service::set_locale("en");
    }

private slots:
    void initTestCase() {
        QVERIFY(m_catalogues.isValid());
        write(m_catalogues.filePath("en.json"), ENGLISH);
        write(m_catalogues.filePath("de.json"), GERMAN);
        // Spanish stands for a catalogue that exists but does not parse. Italian gets no file at
        // all, which gives the lookup rows their absent case.
        write(m_catalogues.filePath("es.json"), "{ not json");
        // A folder in place of the file: it exists but cannot be read as a catalogue.
        QVERIFY(QDir(m_catalogues.path()).mkpath("fr.json"));
    }

    // The order matters: set_locale() saves the chosen language, so deleting the settings file
    // first would leave a new one behind and break the "no file" row of preference_load().
    void init() {
        use_test_catalogues();
        QFile::remove(settings_file());
    }

    void supported_and_right_to_left_tables() {
        const auto& locales = locale_service::SUPPORTED_LOCALES;
        // The exact size is pinned, so adding or removing a language means changing this number
        // too. Keys are held in sorted order, which is why the first and last can be named.
        QCOMPARE(locales.size(), 82);
        QCOMPARE(locales.firstKey(), QString("af"));
        QCOMPARE(locales.lastKey(), QString("zu"));
        for (const char* code : {"fil", "gsw", "nb", "no", "tl", "en"})
            QVERIFY2(locales.contains(code), code);
        // The second character is U+02BB, a letter of the Uzbek alphabet, and not an ASCII
        // apostrophe. It is escaped because the two are hard to tell apart in an editor.
        QCOMPARE(locales.value("uz"), QString::fromUtf8("O\u02BBzbekcha"));
        QCOMPARE(locales.value("ja"), QString::fromUtf8("日本語"));
        QCOMPARE(locales.value("gsw"), QString::fromUtf8("Schwiizerdütsch"));
        QCOMPARE(locale_service::RTL_LOCALES, QStringList({"ar", "fa", "he", "ps", "ug", "ur"}));
        for (const QString& code : locale_service::RTL_LOCALES)
            QVERIFY(locales.contains(code));
        QCOMPARE(QString(locale_service::DEFAULT_LOCALE), QString("en"));
    }

    // Checks the application's English catalogue in both directions: each key in strings::ALL_KEYS
    // must have usable text, and each catalogue entry must be one of those keys. A renamed key
    // therefore fails here until both sides agree.
    void english_catalogue_has_every_key_and_no_other() {
        locale_service::set_catalogue_directory({});
        const QString path = locale_service::catalogue_directory() + "/en.json";
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(read(path), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(path));
        const QJsonObject catalogue = document.object();
        QSet<QString> keys;
        for (const char* key : strings::ALL_KEYS) {
            keys.insert(key);
            const QJsonValue value = catalogue.value(key);
            // Converting to QString compares the characters; comparing two const char pointers
            // would compare addresses. These two keys hold lists of seven day names, while the
            // others must hold text that is more than whitespace.
            if (QString(key) == strings::REMINDERS_DAY_LABELS ||
                QString(key) == strings::REMINDERS_DAY_FULL_NAMES) {
                QVERIFY2(value.isArray() && value.toArray().size() == 7, key);
                for (const QJsonValue& day : value.toArray())
                    QVERIFY2(day.isString() && !day.toString().isEmpty(), key);
            } else {
                QVERIFY2(value.isString() && !value.toString().trimmed().isEmpty(), key);
            }
        }
        for (const QString& key : catalogue.keys())
            QVERIFY2(keys.contains(key), qPrintable("not a string key: " + key));
        // Fixes the week to start on Monday. day_lists() checks that the same list ends on Sunday.
        QCOMPARE(catalogue.value(strings::REMINDERS_DAY_FULL_NAMES).toArray().first(),
                 QJsonValue("Monday"));
    }

    // Compares the names in braces in each English text with the names listed here. A key that is
    // not in the table gets an empty list from expected.value(), so a new placeholder in any text
    // fails until it is added.
    void english_placeholders_match_what_callers_pass() {
        locale_service::set_catalogue_directory({});
        const QJsonObject catalogue =
            QJsonDocument::fromJson(read(locale_service::catalogue_directory() + "/en.json"))
                .object();
        // Names within an entry must be in alphabetical order, because the names found are sorted
        // before comparing. SETTINGS_LAST_SYNCED_FROM is thus listed as device, when, whatever
        // order the sentence uses.
        const QMap<QString, QStringList> expected = {
            {strings::DIALOG_DELETE_TOPIC_MSG, {"name"}},
            {strings::DIALOG_DELETE_ITEM_MSG, {"title"}},
            {strings::SETTINGS_LAST_SYNCED_FROM, {"device", "when"}},
            {strings::SETTINGS_EXPORT_FAILED, {"file"}},
            {strings::NOTIFICATION_URGENT_MESSAGE, {"message"}},
            {strings::HOME_CARD_DONE_COUNT, {"done", "total"}},
            {strings::REVIEW_DUE_ENTRY, {"count"}},
            {strings::HOME_REVIEW_FORECAST, {"days"}},
            {strings::REVIEW_SUMMARY_COUNT, {"count"}},
            {strings::REVIEW_SUMMARY_GRADE, {"count", "grade"}},
            {strings::NOTIF_REVIEW_DUE, {"count"}},
            {strings::REMINDERS_INTERVAL_EVERY, {"step"}},
            {strings::REMINDERS_STEP_DAYS, {"count"}},
            {strings::REMINDERS_STEP_HOURS, {"count"}},
            {strings::REMINDERS_STEP_MINUTES, {"count"}},
            {strings::PAUSE_STATUS_UNTIL, {"time"}},
            {strings::SETTINGS_UPDATE_AVAILABLE, {"version"}},
            {strings::UPDATE_BANNER_MSG, {"version"}},
            {strings::AUTH_AGREE_TERMS_TEMPLATE, {"privacy_link", "terms_link"}},
            {strings::APP_BAR_OFFLINE, {"count"}},
            {strings::OFFLINE_WRITE_DROPPED, {"title"}},
            {strings::OFFLINE_SIGN_OUT_UNSENT, {"count"}},
            {strings::SETTINGS_SYNC_WAITING, {"count"}},
            {strings::A11Y_TOPIC_DONE_SHARE, {"done", "name", "total"}},
            {strings::A11Y_MOVE_ITEM_UP, {"name"}},
            {strings::A11Y_MOVE_ITEM_DOWN, {"name"}},
            {strings::A11Y_ITEM_MORE_ACTIONS, {"name"}},
            {strings::A11Y_SHOW_ITEM_TASK, {"name"}},
            {strings::A11Y_HIDE_ITEM_TASK, {"name"}},
            {strings::A11Y_DIALOG_STEP_DOWN, {"field"}},
            {strings::A11Y_DIALOG_STEP_UP, {"field"}},
        };
        // Matches a brace pair with no brace inside. An empty pair also matches and yields an
        // empty name, so a bare {} in a text fails the comparison.
        const QRegularExpression placeholder("\\{([^{}]*)\\}");
        for (auto it = catalogue.begin(); it != catalogue.end(); ++it) {
            QStringList names;
            // toString() gives an empty string for an array, so the day lists contribute no names
            // and match the empty default.
            auto matches = placeholder.globalMatch(it->toString());
            while (matches.hasNext())
                names.append(matches.next().captured(1));
            names.sort();
            QCOMPARE(names, expected.value(it.key()));
        }
        // Joined texts carry their own spacing.
        QVERIFY(catalogue.value(strings::DIALOG_ADD_ITEM_TIME_SUFFIX).toString().startsWith(' '));
    }

    void lookup_falls_back_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("active language") << "de"
                                         << "GREETING"
                                         << "Hallo";
        QTest::newRow("missing key in German -> English") << "de"
                                                          << "ONLY_ENGLISH"
                                                          << "English only";
        QTest::newRow("empty text counts as present") << "de"
                                                      << "EMPTY"
                                                      << "";
        // The null in German sends the lookup on to English, which lacks the key too, so the key
        // comes back. Were null read as text, the result would be empty as in the row above.
        QTest::newRow("null counts as missing") << "de"
                                                << "NULLED"
                                                << "NULLED";
        QTest::newRow("key in no catalogue -> key") << "de"
                                                    << "SETTINGS_DIALOG_TITLE"
                                                    << "SETTINGS_DIALOG_TITLE";
        QTest::newRow("unparsable catalogue -> English") << "es"
                                                         << "GREETING"
                                                         << "Hello";
        QTest::newRow("unreadable catalogue -> English") << "fr"
                                                         << "GREETING"
                                                         << "Hello";
        QTest::newRow("absent catalogue -> English") << "it"
                                                     << "GREETING"
                                                     << "Hello";
    }

    void lookup_falls_back() {
        QFETCH(QString, locale);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // The language stays selected even when its catalogue is broken or absent; only the texts
        // fall back. For "it", current_locale() is "it" while GREETING gives "Hello".
        locale_service::set_locale(locale);
        QCOMPARE(locale_service::current_locale(), locale);
        QCOMPARE(locale_service::tr(key), expected);
    }

    // A failed load is remembered. The first lookup finds nl.json broken and answers in English;
    // after the file is repaired the answer is still "Hello", not "Hallo", because the service
    // does not read it again for each lookup.
    void broken_catalogue_is_not_retried() {
        QTemporaryDir dir;
        write(dir.filePath("en.json"), ENGLISH);
        write(dir.filePath("nl.json"), "{ broken");
        locale_service::set_catalogue_directory(dir.path());
        locale_service::set_locale("nl");
        QCOMPARE(locale_service::tr("GREETING"), QString("Hello"));
        write(dir.filePath("nl.json"), R"({"GREETING": "Hallo"})");
        QCOMPARE(locale_service::tr("GREETING"), QString("Hello"));
    }

    void placeholders_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<locale_service::Placeholders>("values");
        QTest::addColumn<QString>("expected");
        using P = locale_service::Placeholders;
        QTest::newRow("filled") << "VERSION" << P{{"version", "1.2.0"}} << "Version 1.2.0 is out";
        QTest::newRow("none passed keeps braces") << "VERSION" << P{} << "Version {version} is out";
        QTest::newRow("only another name passed")
            << "VERSION" << P{{"name", "x"}} << "Version {version} is out";
        QTest::newRow("unused extra values ignored")
            << "VERSION" << P{{"version", "2"}, {"name", "x"}} << "Version 2 is out";
        QTest::newRow("doubled braces are literal")
            << "BRACES" << P{{"version", "3"}} << "{literal} and 3";
        // Only named placeholders are filled. Although a value is passed for "0", the text comes
        // back unchanged, including {0}.
        QTest::newRow("positional stays raw") << "POSITIONAL" << P{{"0", "a"}} << "Step {} of {0}";
        QTest::newRow("unmatched brace stays raw")
            << "UNMATCHED" << P{{"version", "1"}} << "Broken {version";
        // One malformed brace keeps the whole text raw: the well-formed {version} after it is not
        // filled either, even though its value was passed.
        QTest::newRow("stray closing brace stays raw")
            << "STRAY_CLOSE" << P{{"version", "1"}} << "Broken } {version}";
        QTest::newRow("two names")
            << "TWO" << P{{"when", "today"}, {"device", "laptop"}} << "today from laptop";
        QTest::newRow("value with braces is not re-read")
            << "VERSION" << P{{"version", "{version}"}} << "Version {version} is out";
        QTest::newRow("missing key with values") << "NOPE" << P{{"a", "b"}} << "NOPE";
    }

    void placeholders() {
        QFETCH(QString, key);
        QFETCH(locale_service::Placeholders, values);
        QFETCH(QString, expected);
        QCOMPARE(locale_service::tr(key, values), expected);
    }

    void right_to_left_isolates_substituted_values_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("isolated");
        QTest::newRow("ar") << "ar" << true;
        QTest::newRow("he") << "he" << true;
        QTest::newRow("en") << "en" << false;
        QTest::newRow("de") << "de" << false;
    }

    // In right-to-left languages each filled-in value is wrapped in a pair of isolate characters,
    // so that its brackets and digits do not get reordered with the surrounding sentence.
    // Left-to-right languages must get the plain value.
    void right_to_left_isolates_substituted_values() {
        QFETCH(QString, locale);
        QFETCH(bool, isolated);
        // The application's catalogues are needed here, since the test folder has no Arabic or
        // Hebrew file and would answer in English.
        locale_service::set_catalogue_directory({});
        locale_service::set_locale(locale);
        const QString open{QChar(locale_service::FIRST_STRONG_ISOLATE)};
        const QString close{QChar(locale_service::POP_DIRECTIONAL_ISOLATE)};
        const auto shown = [&](const QString& value) {
            return isolated ? open + value + close : value;
        };

        // A Latin name with brackets beside the catalogue's own quotes and question mark.
        const QString name = "C++ (basics)";
        const QString question =
            locale_service::tr(strings::DIALOG_DELETE_TOPIC_MSG, {{"name", name}});
        QVERIFY2(question.contains(shown(name)), qPrintable(question));
        QCOMPARE(question.count(open), isolated ? 1 : 0);
        // Works for any translation without quoting it: putting {name} back where the wrapped
        // value stands must give the text that tr() returns without values. Anything else the
        // substitution changed would show as a difference.
        QCOMPARE(QString(question).replace(shown(name), "{name}"),
                 locale_service::tr(strings::DIALOG_DELETE_TOPIC_MSG));

        const QString when = "2026-12-15 10:30";
        const QString device = "ThinkPad (Linux 6.1)";
        const QString synced = locale_service::tr(strings::SETTINGS_LAST_SYNCED_FROM,
                                                  {{"when", when}, {"device", device}});
        // Each value is replaced by its own name, so the check holds whichever order a translation
        // puts the two in.
        QCOMPARE(QString(synced).replace(shown(when), "{when}").replace(shown(device), "{device}"),
                 locale_service::tr(strings::SETTINGS_LAST_SYNCED_FROM));
        QCOMPARE(synced.count(open), isolated ? 2 : 0);
        QCOMPARE(synced.count(close), isolated ? 2 : 0);
    }

    // The rows describe one rule: in a right-to-left language, a mark is put in front when the
    // first letter with a direction runs left to right. Digits and punctuation do not decide, so
    // "3. Pointers" is judged by its P and marked, while "12:30" has no such letter and stays as
    // it is.
    void outward_text_starts_right_to_left_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("marked");
        const QChar open(locale_service::FIRST_STRONG_ISOLATE);
        const QChar close(locale_service::POP_DIRECTIONAL_ISOLATE);
        QTest::newRow("ar, product name") << "ar"
                                          << "Quillmark" << true;
        QTest::newRow("he, Latin title") << "he"
                                         << "C++ (basics)" << true;
        QTest::newRow("ar, digits then Latin") << "ar"
                                               << "3. Pointers" << true;
        QTest::newRow("ar, Latin then Arabic") << "ar" << QString::fromUtf8("C++ أساسيات") << true;
        QTest::newRow("ar, Arabic first") << "ar" << QString::fromUtf8("أساسيات C++") << false;
        QTest::newRow("he, Hebrew first") << "he" << QString::fromUtf8("יסודות C++") << false;
        // Isolated text is skipped when looking for the first letter. The Latin C is inside the
        // isolate, so the Arabic word after it decides and no mark is added.
        QTest::newRow("ar, isolated Latin then Arabic")
            << "ar" << open + QString("C++") + close + QString::fromUtf8(" أساسيات") << false;
        QTest::newRow("ar, no letters") << "ar"
                                        << "12:30" << false;
        QTest::newRow("ar, empty") << "ar"
                                   << "" << false;
        QTest::newRow("en, product name") << "en"
                                          << "Quillmark" << false;
        QTest::newRow("de, Hebrew") << "de" << QString::fromUtf8("יסודות") << false;
    }

    void outward_text_starts_right_to_left() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(bool, marked);
        locale_service::set_locale(locale);
        const QString expected = marked ? QChar(locale_service::RIGHT_TO_LEFT_MARK) + text : text;
        QCOMPARE(locale_service::outward_text(text), expected);
    }

    void day_lists() {
        QCOMPARE(locale_service::tr_list("DAYS"),
                 QStringList({"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"}));
        locale_service::set_locale("de");
        QCOMPARE(locale_service::tr_list("DAYS").size(), 7);
        QCOMPARE(locale_service::tr_list("DAYS").first(), QString("1"));
        // A key holding plain text gives a list with that one text, and an unknown key gives a
        // list with the key, so callers get a list with something in it in both cases.
        QCOMPARE(locale_service::tr_list("GREETING"), QStringList{"Hallo"});
        QCOMPARE(locale_service::tr_list("NOPE"), QStringList{"NOPE"});
        // The real catalogue's arrays reach callers whole, also with placeholders around.
        locale_service::set_catalogue_directory({});
        locale_service::set_locale("en");
        QCOMPARE(locale_service::tr_list(strings::REMINDERS_DAY_FULL_NAMES).last(),
                 QString("Sunday"));
    }

    // The part before the underscore is taken in lower case and looked up in the supported
    // languages: "DE_de" becomes "de", while "xx" and "C" are not in the table and end as the
    // default, "en".
    void system_name_maps_to_language_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("region dropped") << "pt_BR"
                                        << "pt";
        QTest::newRow("traditional Chinese") << "zh_TW"
                                             << "zh";
        QTest::newRow("three letters") << "gsw_CH"
                                       << "gsw";
        QTest::newRow("upper case") << "DE_de"
                                    << "de";
        QTest::newRow("bare code") << "fil"
                                   << "fil";
        QTest::newRow("unsupported") << "xx_YY"
                                     << "en";
        QTest::newRow("C locale") << "C"
                                  << "en";
        QTest::newRow("empty") << ""
                               << "en";
    }

    void system_name_maps_to_language() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(locale_service::locale_from_system_name(name), expected);
    }

    // Two fallbacks are kept apart. Without a usable "locale" member, whether the file is absent,
    // unparsable, an array, or holds a null, the system language is used. A member that is present
    // but unsupported or not text gives English.
    void preference_load_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<QString>("expected");   // empty: the OS language
        QTest::newRow("no file") << QByteArray() << QString();
        QTest::newRow("not JSON") << QByteArray("{\"locale\": ") << QString();
        QTest::newRow("array") << QByteArray("[\"de\"]") << QString();
        QTest::newRow("no member") << QByteArray(R"({"theme": "dark"})") << QString();
        QTest::newRow("null member") << QByteArray(R"({"locale": null})") << QString();
        QTest::newRow("saved") << QByteArray(R"({"locale": "de"})") << "de";
        QTest::newRow("unsupported saved -> en") << QByteArray(R"({"locale": "xx"})") << "en";
        QTest::newRow("not a text -> en") << QByteArray(R"({"locale": 7})") << "en";
    }

    void preference_load() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        if (!content.isEmpty())
            write(preferences::settings_path(), content);
        QCOMPARE(locale_service::load_locale_preference(),
                 expected.isEmpty() ? os_language() : expected);
        locale_service::initialize();
        QCOMPARE(locale_service::current_locale(), expected.isEmpty() ? os_language() : expected);
        // Starting up must not create a settings file. init() removed any earlier one, so the file
        // exists here only if this row wrote it.
        QCOMPARE(QFile::exists(settings_file()), !content.isEmpty());
    }

    void switch_saves_notifies_and_sets_direction() {
        write(preferences::settings_path(), R"({"theme": "dark", "last_update_check": "x"})");
        locale_service::follow_layout_direction(qApp);
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        // The spy has to be connected before the first switch, because the count and the positions
        // checked below include every signal from "ar" onwards.
        QSignalSpy spy(locale_service::locale_changed(), &locale_service::LocaleSignal::changed);

        locale_service::set_locale("ar");
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
        // Compared byte by byte: the other members survive, keep their order, and the new one is
        // added at the end. A plain QJsonDocument round trip would sort the keys and indent by
        // four spaces, which this expectation rules out.
        QCOMPARE(read(settings_file()),
                 QByteArray("{\n  \"theme\": \"dark\",\n  \"last_update_check\": \"x\",\n"
                            "  \"locale\": \"ar\"\n}"));

        locale_service::set_locale("en");
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        locale_service::set_locale("klingon");
        locale_service::set_locale("en");
        QCOMPARE(locale_service::current_locale(), QString("en"));
        // Four calls give four signals, even the last one, which selects "en" while it is already
        // active. The third came from "klingon" and carries "en", so listeners receive the
        // language in use and not the one requested.
        QCOMPARE(spy.size(), 4);
        QCOMPARE(spy.at(0).at(0).toString(), QString("ar"));
        QCOMPARE(spy.at(2).at(0).toString(), QString("en"));
        QCOMPARE(spy.at(3).at(0).toString(), QString("en"));
        QCOMPARE(locale_service::load_locale_preference(), QString("en"));
    }

    // Saving is secondary to switching: when the preference cannot be written, the new language
    // and its texts must still take effect.
    void failed_preference_write_still_switches() {
        // A folder where the file should be makes every write fail.
        QVERIFY(QDir().mkpath(settings_file() + "/blocked"));
        locale_service::set_locale("de");
        QCOMPARE(locale_service::current_locale(), QString("de"));
        QCOMPARE(locale_service::tr("GREETING"), QString("Hallo"));
        // init() removes only a file, so this folder has to be cleared here or later tests could
        // not write their settings.
        QVERIFY(QDir(settings_file()).removeRecursively());
    }

    // Four threads look up texts while this thread switches languages. Whatever language a lookup
    // meets, the answer must be complete: one of the allowed texts or a list of seven days, not a
    // mixture or a bare key.
    void lookups_are_safe_while_switching() {
        const QSet<QString> allowed = {"Hallo", "Hello"};
        // Right-to-left languages isolate the value.
        const QSet<QString> versions = {"Version 9 is out",
                                        QString::fromUtf8("Version \u20689\u2069 is out")};
        // Readers only count mismatches, and the checks run on the test thread after they finish.
        // The counters are atomic because all four readers update them.
        std::atomic<bool> stop{false};
        std::atomic<int> wrong{0};
        std::atomic<long> calls{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t) {
            readers.emplace_back([&] {
                while (!stop.load()) {
                    if (!allowed.contains(locale_service::tr("GREETING")))
                        ++wrong;
                    if (!versions.contains(locale_service::tr("VERSION", {{"version", "9"}})))
                        ++wrong;
                    if (locale_service::tr_list("DAYS").size() != 7)
                        ++wrong;
                    ++calls;
                }
            });
        }
        // Each switch to a new code loads (and caches) another catalogue under contention.
        const QStringList codes = locale_service::SUPPORTED_LOCALES.keys();
        for (int round = 0; round < 3; ++round) {
            for (const QString& code : codes) {
                // Languages without a catalogue here answer in English, so "Hello" and "Hallo"
                // cover all of them. Spanish and French, whose catalogues are deliberately broken,
                // are replaced by German.
                locale_service::set_locale(code == "es" || code == "fr" ? "de" : code);
                // Sets the catalogue folder in the middle of each round, so that this call too
                // runs against active lookups. The path is the same one, so the allowed answers do
                // not change.
                if (code == "pt")
                    locale_service::set_catalogue_directory(m_catalogues.path());
            }
        }
        // The readers hold references to local variables, and a failing check returns from the
        // function. They must therefore be stopped and joined before the first QCOMPARE.
        stop = true;
        for (std::thread& reader : readers)
            reader.join();
        QCOMPARE(wrong.load(), 0);
        // Without this, the test would also pass if no reader had completed a single round.
        QVERIFY(calls.load() > 0);
    }
};

// Creates the application object that qApp and the layout direction checks rely on, then runs the
// class. The .moc include below is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestLocaleService)
#include "test_locale_service.moc"
