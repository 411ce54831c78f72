#include "services/locale_service.h"
#include "strings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <nlohmann/json.hpp>

#include <optional>

namespace {

using nlohmann::json;

// Texts placed in front of or after another text carry their own spacing:
// - NOTIFICATION_URGENT_PREFIX goes in front of a message: no leading white space; it ends with
//   exactly one space, or, in languages written without spaces between words, it may instead
//   end with a punctuation mark (such as "：" or "」") and no white space.
// - The unit suffixes go after a number: no trailing white space; at most one leading space
//   (U+0020 or U+00A0), none where the language attaches the unit to the number.
// - Every other text: no leading or trailing white space.
const QSet<QString> PREFIX_KEYS = {strings::NOTIFICATION_URGENT_PREFIX};
const QSet<QString> SUFFIX_KEYS = {strings::DIALOG_ADD_ITEM_TIME_SUFFIX,
                                   strings::SETTINGS_REMINDERS_COUNT_SUFFIX,
                                   strings::TIME_UNIT_HOUR_SHORT, strings::TIME_UNIT_MINUTE_SHORT};
const QSet<QString> LANGUAGES_WITHOUT_WORD_SPACES = {"ja", "zh", "th", "lo", "km", "my", "bo"};

const QSet<QString> ARRAY_KEYS = {strings::REMINDERS_DAY_LABELS, strings::REMINDERS_DAY_FULL_NAMES};

// Beyond this share of texts equal to English a catalogue counts as left untranslated.
constexpr double MAX_IDENTICAL_SHARE = 0.08;

QString catalogue_path(const QString& code) {
    return locale_service::catalogue_directory() + "/" + code + ".json";
}

std::optional<json> load(const QString& code) {
    QFile file(catalogue_path(code));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    json document = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr,
                                /*allow_exceptions=*/false);
    if (document.is_discarded())
        return std::nullopt;
    return document;
}

QString text_of(const json& value) {
    return QString::fromStdString(value.get<std::string>());
}

QSet<QString> placeholders_of(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    QSet<QString> names;
    for (const auto& match : placeholder.globalMatch(text))
        names.insert(match.captured(1));
    return names;
}

bool has_stray_brace(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("\\{[A-Za-z_][A-Za-z0-9_]*\\}"));
    QString rest = text;
    rest.remove(placeholder);
    return rest.contains(QLatin1Char('{')) || rest.contains(QLatin1Char('}'));
}

// Empty when `text` follows the spacing rule for `key`, else what is wrong.
QString spacing_fault(const QString& code, const QString& key, const QString& text) {
    const auto space_at = [&](qsizetype i) { return text.at(i).isSpace(); };
    const qsizetype last = text.size() - 1;
    if (PREFIX_KEYS.contains(key)) {
        if (space_at(0))
            return "leading white space";
        if (text.at(last) == QLatin1Char(' ') && last > 0 && !space_at(last - 1))
            return {};
        if (LANGUAGES_WITHOUT_WORD_SPACES.contains(code) && text.at(last).isPunct())
            return {};
        return "must end with exactly one space";
    }
    if (SUFFIX_KEYS.contains(key)) {
        if (space_at(last))
            return "trailing white space";
        const bool plain_space = text.at(0) == QChar(0x20) || text.at(0) == QChar(0xA0);
        if (space_at(0) && (!plain_space || (last > 0 && space_at(1))))
            return "at most one leading space (U+0020 or U+00A0)";
        return {};
    }
    if (space_at(0) || space_at(last))
        return "leading or trailing white space";
    return {};
}

// A text without letters once the product name is taken out (the name itself, "Ctrl+K", a
// unit symbol) reads the same in every language.
bool same_in_every_language(const QString& text) {
    QString rest = text;
    rest.remove(QStringLiteral("Quillmark"));
    for (const QChar c : rest) {
        if (c.isLetter())
            return false;
    }
    return true;
}

} // namespace

class TestCatalogues : public QObject {
    Q_OBJECT

private:
    json m_english;

private slots:
    void initTestCase() {
        locale_service::set_catalogue_directory({});
        const auto english = load("en");
        QVERIFY2(english && english->is_object(), qPrintable(catalogue_path("en")));
        m_english = *english;
    }

    void every_supported_language_has_a_catalogue() {
        QStringList missing;
        for (const QString& code : locale_service::SUPPORTED_LOCALES.keys()) {
            if (!QFile::exists(catalogue_path(code)))
                missing << code;
        }
        QVERIFY2(missing.isEmpty(), qPrintable("missing catalogues: " + missing.join(", ")));

        QStringList strays;
        const QDir directory(locale_service::catalogue_directory());
        for (const QFileInfo& file : directory.entryInfoList({"*.json"}, QDir::Files)) {
            if (!locale_service::SUPPORTED_LOCALES.contains(file.completeBaseName()))
                strays << file.fileName();
        }
        QVERIFY2(strays.isEmpty(), qPrintable("not a supported language: " + strays.join(", ")));
    }

    void catalogue_matches_english_data() {
        QTest::addColumn<QString>("code");
        // Languages still without a file are reported by the presence check alone.
        for (const QString& code : locale_service::SUPPORTED_LOCALES.keys()) {
            if (QFile::exists(catalogue_path(code)))
                QTest::newRow(qPrintable(code)) << code;
        }
    }

    void catalogue_matches_english() {
        QFETCH(QString, code);
        const auto catalogue = load(code);
        QVERIFY2(catalogue, "not valid JSON");
        QVERIFY2(catalogue->is_object(), "not a JSON object");

        QStringList faults;
        for (const auto& [key, value] : catalogue->items()) {
            if (!m_english.contains(key))
                faults << QString::fromStdString(key) + ": not an English key";
        }

        int compared = 0;
        QStringList identical;
        for (const auto& [key_utf8, english] : m_english.items()) {
            const QString key = QString::fromStdString(key_utf8);
            if (!catalogue->contains(key_utf8)) {
                faults << key + ": missing";
                continue;
            }
            const json& value = catalogue->at(key_utf8);

            if (ARRAY_KEYS.contains(key)) {
                if (!value.is_array() || value.size() != 7) {
                    faults << key + ": must be an array of seven texts";
                    continue;
                }
                for (const json& day : value) {
                    if (!day.is_string() || text_of(day).trimmed().isEmpty() ||
                        text_of(day) != text_of(day).trimmed())
                        faults << key + ": every day must be a non-empty trimmed text";
                }
                ++compared;
                if (value == english)
                    identical << key;
                continue;
            }

            if (!value.is_string()) {
                faults << key + ": must be a text";
                continue;
            }
            const QString text = text_of(value);
            if (text.trimmed().isEmpty()) {
                faults << key + ": empty";
                continue;
            }
            if (placeholders_of(text) != placeholders_of(text_of(english)))
                faults << key + ": placeholders differ from English";
            if (has_stray_brace(text))
                faults << key + ": brace outside a placeholder";
            if (const QString fault = spacing_fault(code, key, text); !fault.isEmpty())
                faults << key + ": " + fault;

            if (key == strings::APP_NAME || same_in_every_language(text_of(english)))
                continue;
            ++compared;
            if (text == text_of(english))
                identical << key;
        }

        if (code != locale_service::DEFAULT_LOCALE && compared > 0 &&
            identical.size() > MAX_IDENTICAL_SHARE * compared)
            faults << QString("%1 of %2 texts equal English: %3")
                          .arg(identical.size())
                          .arg(compared)
                          .arg(identical.join(", "));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    }

    void spacing_rule_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        const QString prefix = strings::NOTIFICATION_URGENT_PREFIX;
        const QString suffix = strings::DIALOG_ADD_ITEM_TIME_SUFFIX;
        const QString plain = strings::DIALOG_BTN_SAVE;
        QTest::newRow("prefix one space") << "de" << prefix << "Noch offen: " << true;
        QTest::newRow("prefix no space") << "de" << prefix << "Noch offen:" << false;
        QTest::newRow("prefix two spaces") << "de" << prefix << "Noch offen:  " << false;
        QTest::newRow("prefix leading space") << "de" << prefix << " Noch offen: " << false;
        QTest::newRow("prefix punctuation, no word spaces")
            << "ja" << prefix << QString::fromUtf8("未完了：") << true;
        QTest::newRow("prefix punctuation, word spaces") << "de" << prefix << "Offen:" << false;
        QTest::newRow("suffix attached") << "ja" << suffix << QString::fromUtf8("分") << true;
        QTest::newRow("suffix one space") << "de" << suffix << " Min." << true;
        QTest::newRow("suffix no-break space")
            << "fr" << suffix << QString::fromUtf8("\u00a0min") << true;
        QTest::newRow("suffix two spaces") << "de" << suffix << "  Min." << false;
        QTest::newRow("suffix tab") << "de" << suffix << "\tMin." << false;
        QTest::newRow("suffix trailing space") << "de" << suffix << " Min. " << false;
        QTest::newRow("plain trimmed") << "de" << plain << "Speichern" << true;
        QTest::newRow("plain leading") << "de" << plain << " Speichern" << false;
        QTest::newRow("plain trailing") << "de" << plain << "Speichern\n" << false;
    }

    void spacing_rule() {
        QFETCH(QString, code);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(spacing_fault(code, key, text).isEmpty(), valid);
    }

    void switching_language_returns_its_text_data() {
        QTest::addColumn<QString>("code");
        for (const char* code : {"de", "ar", "ja", "ru", "gsw", "fil", "zu"})
            QTest::newRow(code) << QString(code);
    }

    void switching_language_returns_its_text() {
        QFETCH(QString, code);
        const auto catalogue = load(code);
        QVERIFY2(catalogue && catalogue->is_object(), qPrintable(catalogue_path(code)));
        locale_service::set_locale(code);
        QCOMPARE(locale_service::current_locale(), code);
        for (const char* key : {strings::SETTINGS_DIALOG_TITLE, strings::DIALOG_BTN_CANCEL,
                                strings::SETTINGS_SECTION_REMINDERS}) {
            const QString expected = text_of(catalogue->at(key));
            QCOMPARE(locale_service::tr(key), expected);
            QVERIFY2(expected != text_of(m_english.at(key)), key);
        }
        const QString title = locale_service::tr(strings::SETTINGS_UPDATE_AVAILABLE,
                                                 {{"version", QStringLiteral("9.9.9")}});
        QVERIFY(title.contains(QStringLiteral("9.9.9")));
        QVERIFY(!title.contains(QLatin1Char('{')));
        const QStringList days = locale_service::tr_list(strings::REMINDERS_DAY_FULL_NAMES);
        QCOMPARE(days.size(), 7);
        QCOMPARE(days.first(), text_of(catalogue->at(strings::REMINDERS_DAY_FULL_NAMES).at(0)));
        QVERIFY(days.first() != QStringLiteral("Monday"));
    }

    void cleanupTestCase() { locale_service::set_locale(locale_service::DEFAULT_LOCALE); }
};

QTEST_GUILESS_MAIN(TestCatalogues)
#include "test_catalogues.moc"
