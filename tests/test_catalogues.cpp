/*
 * Checks the translation catalogues and their glossaries on disk against the English catalogue,
 * then checks that the locale service returns what those files hold. Free functions load the JSON
 * and judge single texts or whole catalogues, returning a description of what is wrong, or
 * nothing. The test slots collect these descriptions into lists, so one run reports every fault of
 * a language together. The rule functions are also run on small made-up inputs, which shows that
 * they catch the faults they are meant for. English is loaded once before the tests and serves as
 * the reference for keys, placeholders and untranslated texts.
 */
#include "services/locale_service.h"
#include "strings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

using nlohmann::json;

// Texts placed after another text carry their own spacing:
// - The unit suffixes go after a number: no trailing white space; at most one leading space
//   (U+0020 or U+00A0), none where the language attaches the unit to the number.
// - Every other text: no leading or trailing white space.
// - French sets : ; ? ! and the inside of « » off with a no-break space, never an ordinary one.
const QSet<QString> SUFFIX_KEYS = {strings::DIALOG_ADD_ITEM_TIME_SUFFIX,
                                   strings::SETTINGS_REMINDERS_COUNT_SUFFIX,
                                   strings::TIME_UNIT_HOUR_SHORT, strings::TIME_UNIT_MINUTE_SHORT};

// These keys hold an array of seven day texts. Every other key must hold a single string, so a new
// list-valued key has to be added here or its catalogues fail with "must be a text".
const QSet<QString> ARRAY_KEYS = {strings::REMINDERS_DAY_LABELS, strings::REMINDERS_DAY_FULL_NAMES};

// Keys newer than the translations: a catalogue without them falls back to English; one that has
// them is held to every rule.
const QSet<QString> AWAITING_TRANSLATION = {};

// Beyond this share of texts equal to English a catalogue counts as left untranslated.
constexpr double MAX_IDENTICAL_SHARE = 0.08;

QString catalogue_path(const QString& code) {
    return locale_service::catalogue_directory() + "/" + code + ".json";
}

// Gives nullopt both for a file that cannot be opened and for malformed JSON: with exceptions off,
// parse returns a discarded value instead of throwing. The result may still be any JSON type, so
// callers that need an object must check for one.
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

// The value must be a string, because get throws on any other type. Callers test is_string first
// where the content is not yet known.
QString text_of(const json& value) {
    return QString::fromStdString(value.get<std::string>());
}

// Returns names as a set, so a translation may reorder or repeat placeholders: "{done}/{total}"
// and "{total}: {done}" both give done and total. A renamed or dropped placeholder changes the
// set.
QSet<QString> placeholders_of(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    QSet<QString> names;
    for (const auto& match : placeholder.globalMatch(text))
        names.insert(match.captured(1));
    return names;
}

// Cuts out the well-formed placeholders and looks for braces in what is left. "{count} left"
// leaves " left" and passes. "{1}" stays whole, since a name cannot start with a digit, and
// "{{a}}" leaves "{}", so both are reported.
bool has_stray_brace(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("\\{[A-Za-z_][A-Za-z0-9_]*\\}"));
    QString rest = text;
    rest.remove(placeholder);
    return rest.contains(QLatin1Char('{')) || rest.contains(QLatin1Char('}'));
}

// Empty when `text` follows the spacing rule for `key`, else what is wrong.
QString spacing_fault(const QString& code, const QString& key, const QString& text) {
    // The text must not be empty: `last` would be -1 and both at(0) and at(last) would be out of
    // range. The catalogue test sorts out blank texts before it calls this function.
    const auto space_at = [&](qsizetype i) { return text.at(i).isSpace(); };
    const qsizetype last = text.size() - 1;
    // Matches an ordinary space before : ; ? ! or », or after «. The check comes ahead of the
    // suffix branch, so French unit suffixes are held to it as well.
    static const QRegularExpression ordinary_space_in_french(QStringLiteral(" [:;?!»]|« "));
    if (code == QLatin1String("fr") && text.contains(ordinary_space_in_french))
        return "ordinary space where French wants a no-break space";
    if (SUFFIX_KEYS.contains(key)) {
        if (space_at(last))
            return "trailing white space";
        // isSpace also accepts tabs and line breaks, so the leading character is compared with the
        // two allowed spaces too. " Min." passes, "\tMin." fails on the kind of space, and "
        // Min." fails because index 1 is a space as well. The test on `last` keeps a one-character
        // text from being read at index 1.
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

// The word each language uses for the program's core concepts lives in
// locales/glossary/<code>.json: per concept the forms of that word the catalogue uses, the chosen
// form first ("note" may say what still wants a native reader). Each concept's word must appear
// in the texts that name it, so a catalogue cannot drift to a synonym in one place.
using Glossary = QMap<QString, QStringList>;
using Texts = QMap<QString, QString>;

// Each text listed under a concept must contain one of that concept's glossary forms. The list
// also fixes the set of concepts: glossary_faults reports one that a glossary lacks, and
// glossary_holds rejects a glossary name that is not here. A new concept therefore needs an entry
// in every language's glossary.
const QList<std::pair<QString, QStringList>> CONCEPT_TEXTS = {
    {"topic",
     {strings::SPOTLIGHT_KIND_TOPIC, strings::DIALOG_ADD_TOPIC_TITLE,
      strings::DIALOG_DELETE_TOPIC_TITLE}},
    {"item",
     {strings::SPOTLIGHT_KIND_ITEM, strings::DIALOG_ADD_ITEM_TITLE,
      strings::DIALOG_DELETE_ITEM_TITLE}},
    {"title", {strings::DIALOG_ITEM_TITLE_FIELD_LABEL}},
    {"notes", {strings::DIALOG_ITEM_NOTES_LABEL, strings::DIALOG_ITEM_DETAIL_READING}},
    {"theme", {strings::SETTINGS_THEME_HEADING}},
    {"account", {strings::AUTH_CREATE_ACCOUNT_ACTION}},
    {"sign_out", {strings::MENU_SIGN_OUT}},
    {"quit", {strings::TRAY_QUIT}},
    {"reminder", {strings::SETTINGS_SECTION_REMINDERS, strings::SETTINGS_REMINDERS_ENABLE}},
    {"exercise",
     {strings::DIALOG_ITEM_DETAIL_EXERCISE, strings::DIALOG_ITEM_DETAIL_PRACTICE,
      strings::ITEM_CARD_TASK_LABEL, strings::DIALOG_ITEM_DETAIL_TASKS,
      strings::DIALOG_BTN_GENERATE_TASK, strings::DIALOG_BTN_GENERATE_PRACTICE}},
    {"review",
     {strings::ITEM_CARD_REVIEW_CHIP, strings::REVIEW_SESSION_TITLE,
      strings::SETTINGS_SECTION_REVIEW}},
    {"done",
     {strings::FILTER_DONE, strings::ITEM_STATUS_DONE, strings::HOME_CARD_DONE_COUNT,
      strings::DIALOG_BTN_MARK_READ}},
    {"to_do", {strings::FILTER_TODO, strings::ITEM_STATUS_TODO, strings::DIALOG_BTN_MARK_UNREAD}},
};

// Matches substrings without regard to case, so the form "Пункт" is found in "Новый пункт", and a
// stem such as "упражнени" covers several endings. An empty list matches nothing, while an empty
// form would match every text.
bool uses_any(const QString& text, const QStringList& forms) {
    for (const QString& form : forms) {
        if (text.contains(form, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Containment works one way only, so both directions are tried. With "Тема" in a and "Тема
// оформления" in b, the first loop finds nothing, as the short form does not contain the long one;
// the second loop finds the overlap.
bool forms_overlap(const QStringList& a, const QStringList& b) {
    for (const QString& form : a) {
        if (uses_any(form, b))
            return true;
    }
    for (const QString& form : b) {
        if (uses_any(form, a))
            return true;
    }
    return false;
}

// Concepts that every text naming them in English must name with the glossary's word.
const QList<std::pair<QString, QRegularExpression>> CONCEPT_MENTIONS = {
    {"topic", QRegularExpression("\\btopics?\\b", QRegularExpression::CaseInsensitiveOption)},
    {"item", QRegularExpression("\\bitems?\\b", QRegularExpression::CaseInsensitiveOption)},
    {"reminder", QRegularExpression("\\breminders?\\b", QRegularExpression::CaseInsensitiveOption)},
    {"exercise", QRegularExpression("\\bexercises?\\b", QRegularExpression::CaseInsensitiveOption)},
    {"review", QRegularExpression("\\breview", QRegularExpression::CaseInsensitiveOption)},
};

// What in `texts` goes against `glossary`, given the English texts; empty when nothing does.
QStringList glossary_faults(const Glossary& glossary, const Texts& texts, const Texts& english) {
    QStringList faults;
    // The English text decides which concepts a translation must name. "Items to review: {count}"
    // mentions both item and review, so its translation needs a form of each. Keys absent from the
    // translation are passed over here, since the catalogue test deals with absence.
    for (const auto& [concept_name, mention] : CONCEPT_MENTIONS) {
        for (auto it = english.begin(); it != english.end(); ++it) {
            if (it.value().contains(mention) && texts.contains(it.key()) &&
                !uses_any(texts.value(it.key()), glossary.value(concept_name)))
                faults << it.key() + ": names the " + concept_name + " by another word";
        }
    }
    for (const auto& [concept_name, keys] : CONCEPT_TEXTS) {
        const QStringList forms = glossary.value(concept_name);
        // An empty form would be contained in every text and so switch the check off, hence it
        // counts as having no word. Leaving this concept here also keeps forms.first() below from
        // being called on an empty list.
        if (forms.isEmpty() || forms.contains(QString())) {
            faults << concept_name + ": no word in the glossary";
            continue;
        }
        // A key the catalogue lacks reads as an empty string, which contains no form, so it is
        // reported here as well.
        for (const QString& key : keys) {
            if (!uses_any(texts.value(key), forms))
                faults << key + ": does not use the " + concept_name + " word \"" + forms.first() +
                              "\"";
        }
    }
    // Concepts a reader must tell apart.
    for (const auto& [a, b] : {std::pair<QString, QString>{"topic", "item"},
                               {"topic", "theme"},
                               {"topic", "title"},
                               {"item", "title"},
                               {"review", "reminder"},
                               {"review", "exercise"}}) {
        if (forms_overlap(glossary.value(a), glossary.value(b)))
            faults << a + " and " + b + " share a word";
    }
    if (uses_any(texts.value(strings::SETTINGS_THEME_HEADING), glossary.value("topic")))
        faults << QString(strings::SETTINGS_THEME_HEADING) + ": uses the topic word";
    // Distinct glossary words do not rule this out, because one text can hold both. "Заголовок
    // темы" satisfies the title concept and still contains the topic form "Темы", so it is caught
    // only by this check.
    if (uses_any(texts.value(strings::DIALOG_ITEM_TITLE_FIELD_LABEL), glossary.value("topic")))
        faults << QString(strings::DIALOG_ITEM_TITLE_FIELD_LABEL) + ": uses the topic word";
    // Signing out may borrow the verb of quitting only while it names the account.
    const QString sign_out = texts.value(strings::MENU_SIGN_OUT);
    const QString quit = texts.value(strings::TRAY_QUIT);
    // With the quit forms "Выход" and "Выйти", the text "Выйти" alone is a fault, but "Выйти из
    // аккаунта" passes because it also contains the account word. The direct comparison catches
    // two equal labels even if they use no form listed in the glossary.
    if (sign_out.compare(quit, Qt::CaseInsensitive) == 0 ||
        (uses_any(sign_out, glossary.value("quit")) &&
         !uses_any(sign_out, glossary.value("account"))))
        faults << QString(strings::MENU_SIGN_OUT) + ": reads as quitting";
    // The opposite direction has no exception: a quit label that names the account is a fault even
    // when it also contains a proper quit word.
    if (uses_any(quit, glossary.value("sign_out")) || uses_any(quit, glossary.value("account")))
        faults << QString(strings::TRAY_QUIT) + ": reads as signing out";
    return faults;
}

// A single malformed entry rejects the whole glossary, so a caller never gets a partly filled one.
// An empty list of forms does load, and glossary_faults then reports that concept as having no
// word.
std::optional<Glossary> load_glossary(const QString& code) {
    QFile file(locale_service::catalogue_directory() + "/glossary/" + code + ".json");
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    const json document = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr,
                                      /*allow_exceptions=*/false);
    // A failed parse gives a discarded value, which is not an object either, so this one test
    // covers broken JSON and a wrong top-level type.
    if (!document.is_object())
        return std::nullopt;
    Glossary glossary;
    for (const auto& [name, value] : document.items()) {
        // The note is free text rather than a list of forms, so it must be skipped before the
        // array check, which would otherwise reject the glossary.
        if (name == "note")
            continue;
        if (!value.is_array())
            return std::nullopt;
        QStringList forms;
        for (const json& form : value) {
            if (!form.is_string())
                return std::nullopt;
            forms << text_of(form);
        }
        glossary.insert(QString::fromStdString(name), forms);
    }
    return glossary;
}

// Leaves out values that are not strings, so the day-name arrays take no part in the glossary
// rules and text_of is never given a type it throws on.
Texts texts_of(const json& catalogue) {
    Texts texts;
    for (const auto& [key, value] : catalogue.items()) {
        if (value.is_string())
            texts.insert(QString::fromStdString(key), text_of(value));
    }
    return texts;
}

} // namespace

// Qt Test pairs each slot with the slot of the same name ending in _data and runs it once for
// every row added there. Renaming one of the two without the other breaks that link.
class TestCatalogues : public QObject {
    Q_OBJECT

private:
    // Filled by initTestCase and only read afterwards. Its keys define what a catalogue must
    // contain and may contain.
    json m_english;

private slots:
    // Every path is built from the service's catalogue directory, so that is set before the first
    // load. If English cannot be loaded, the failure here makes Qt Test skip the other tests,
    // which would have nothing to compare with.
    void initTestCase() {
        locale_service::set_catalogue_directory({});
        const auto english = load("en");
        QVERIFY2(english && english->is_object(), qPrintable(catalogue_path("en")));
        m_english = *english;
    }

    // Compares in both directions: each supported language needs a file, and each JSON file needs
    // a supported language. The listing does not descend into subdirectories, so the glossary
    // files are not taken for strays. A name like "de.old.json" gives "de.old" and is reported.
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

    // Gathers faults instead of stopping at the first. After a fault that makes further checks
    // meaningless or unsafe to run, such as a wrong type, the loop moves on to the next key.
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

        // Counts only the texts whose equality with English says something, so it is the base for
        // the share worked out at the end.
        int compared = 0;
        QStringList identical;
        for (const auto& [key_utf8, english] : m_english.items()) {
            const QString key = QString::fromStdString(key_utf8);
            if (!catalogue->contains(key_utf8)) {
                if (AWAITING_TRANSLATION.contains(key))
                    continue;
                faults << key + ": missing";
                continue;
            }
            const json& value = catalogue->at(key_utf8);

            // The size is checked before the days are read, and is_string before text_of, which
            // would throw on another type. The array counts as one text and is identical only if
            // all seven days equal English.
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
            // Continuing here is required, not just tidy: spacing_fault reads the first and last
            // characters and cannot take an empty text.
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

            // These texts are held to the placeholder, brace and spacing rules above, but stay out
            // of the share, as being equal to English is expected for them.
            if (key == strings::APP_NAME || same_in_every_language(text_of(english)))
                continue;
            ++compared;
            if (text == text_of(english))
                identical << key;
        }

        // With 200 texts compared the limit is 16 identical ones: 16 pass and 17 are a fault. The
        // default locale is exempt, and a catalogue with nothing to compare is left alone.
        if (code != locale_service::DEFAULT_LOCALE && compared > 0 &&
            identical.size() > MAX_IDENTICAL_SHARE * compared)
            faults << QString("%1 of %2 texts equal English: %3")
                          .arg(identical.size())
                          .arg(compared)
                          .arg(identical.join(", "));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    }

    void glossary_holds_data() {
        QTest::addColumn<QString>("code");
        // Rows are added without looking for the file, so a language that has no glossary fails in
        // its own row.
        for (const QString& code : locale_service::SUPPORTED_LOCALES.keys())
            QTest::newRow(qPrintable(code)) << code;
    }

    void glossary_holds() {
        QFETCH(QString, code);
        const auto glossary = load_glossary(code);
        QVERIFY2(glossary, "glossary missing, not JSON, or not lists of texts");
        QStringList unknown;
        for (const QString& name : glossary->keys()) {
            // A misspelt concept name would otherwise show up only as a concept without a word.
            // Naming the unknown entry points straight at the spelling.
            if (std::none_of(CONCEPT_TEXTS.begin(), CONCEPT_TEXTS.end(),
                             [&](const auto& entry) { return entry.first == name; }))
                unknown << name;
        }
        QVERIFY2(unknown.isEmpty(), qPrintable("unknown concepts: " + unknown.join(", ")));
        const auto catalogue = load(code);
        QVERIFY(catalogue);
        const QStringList faults =
            glossary_faults(*glossary, texts_of(*catalogue), texts_of(m_english));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    }

    // Each row gives the texts to change in the baseline of glossary_rule and the exact fault
    // message expected. An empty message means that no fault at all may be found.
    void glossary_rule_data() {
        QTest::addColumn<Texts>("changes");
        QTest::addColumn<QString>("fault");
        QTest::newRow("consistent") << Texts{} << QString();
        QTest::newRow("topic word inside the theme heading")
            << Texts{{strings::SETTINGS_THEME_HEADING, "Тема оформления"}}
            << QString("SETTINGS_THEME_HEADING: uses the topic word");
        QTest::newRow("sign out with the quit verb alone")
            << Texts{{strings::MENU_SIGN_OUT, "Выйти"}}
            << QString("MENU_SIGN_OUT: reads as quitting");
        QTest::newRow("sign out and quit the same") << Texts{{strings::MENU_SIGN_OUT, "Выход"}}
                                                    << QString("MENU_SIGN_OUT: reads as quitting");
        QTest::newRow("quit names the account") << Texts{{strings::TRAY_QUIT, "Выйти из аккаунта"}}
                                                << QString("TRAY_QUIT: reads as signing out");
        QTest::newRow("item called by another word")
            << Texts{{strings::DIALOG_ADD_ITEM_TITLE, "Новый проект"}}
            << QString("DIALOG_ADD_ITEM_TITLE: does not use the item word \"Пункт\"");
        QTest::newRow("topic word in the title field")
            << Texts{{strings::DIALOG_ITEM_TITLE_FIELD_LABEL, "Заголовок темы"}}
            << QString("DIALOG_ITEM_TITLE_FIELD_LABEL: uses the topic word");
        // "Удалить тему" passes only because the glossary lists the form "Тему"; neither "Тема"
        // nor "Темы" occurs in it.
        QTest::newRow("inflected form counts")
            << Texts{{strings::DIALOG_DELETE_TOPIC_TITLE, "Удалить тему"}} << QString();
        QTest::newRow("mark button names reading, not done")
            << Texts{{strings::DIALOG_BTN_MARK_READ, "Отметить как прочитанное"}}
            << QString("DIALOG_BTN_MARK_READ: does not use the done word \"Выполнен\"");
        QTest::newRow("the reader calls the notes by another word")
            << Texts{{strings::DIALOG_ITEM_DETAIL_READING, "Чтение"}}
            << QString("DIALOG_ITEM_DETAIL_READING: does not use the notes word \"Заметки\"");
        QTest::newRow("the card calls the exercise a task")
            << Texts{{strings::ITEM_CARD_TASK_LABEL, "Задача"}}
            << QString("ITEM_CARD_TASK_LABEL: does not use the exercise word \"Упражнение\"");
        // This key is not listed in CONCEPT_TEXTS. It is caught because its English text mentions
        // the topic, so the row covers the mention rule.
        QTest::newRow("topic called by a synonym in a message")
            << Texts{{strings::ERR_SAVE_TOPIC, "Не удалось сохранить предмет."}}
            << QString("ERR_SAVE_TOPIC: names the topic by another word");
        QTest::newRow("the review section named as reminders")
            << Texts{{strings::SETTINGS_SECTION_REVIEW, "Напоминания"}}
            << QString("SETTINGS_SECTION_REVIEW: does not use the review word \"Повторение\"");
        // "Пунктов" still contains the item form "Пункт", so of the two concepts the English text
        // mentions, only the review one is broken.
        QTest::newRow("review notification calls it practice")
            << Texts{{strings::NOTIF_REVIEW_DUE, "Пунктов к тренировке: {count}"}}
            << QString("NOTIF_REVIEW_DUE: names the review by another word");
    }

    // A small Russian glossary and catalogue, changed one text at a time.
    void glossary_rule() {
        QFETCH(Texts, changes);
        QFETCH(QString, fault);
        // Stems stand beside full words where endings differ: "Упражнения" does not contain
        // "Упражнение" but does contain "упражнени", and "повторению" is matched by "повтор".
        const Glossary glossary = {
            {"topic", {"Тема", "Тему", "Темы"}},
            {"item", {"Пункт"}},
            {"title", {"Заголовок"}},
            {"theme", {"Оформление"}},
            {"account", {"Аккаунт"}},
            {"sign_out", {"Выйти из аккаунта"}},
            {"quit", {"Выход", "Выйти"}},
            {"reminder", {"Напоминания"}},
            {"notes", {"Заметки"}},
            {"exercise", {"Упражнение", "упражнени"}},
            {"review", {"Повторение", "повтор"}},
            {"done", {"Выполнен"}},
            {"to_do", {"К выполнению"}},
        };
        // The baseline must satisfy every rule by itself, or the "consistent" row fails. It has a
        // text for each key in CONCEPT_TEXTS, so a key added there needs a text here too.
        Texts texts = {
            {strings::SPOTLIGHT_KIND_TOPIC, "Тема"},
            {strings::DIALOG_ADD_TOPIC_TITLE, "Новая тема"},
            {strings::DIALOG_DELETE_TOPIC_TITLE, "Удаление темы"},
            {strings::SPOTLIGHT_KIND_ITEM, "Пункт"},
            {strings::DIALOG_ADD_ITEM_TITLE, "Новый пункт"},
            {strings::DIALOG_DELETE_ITEM_TITLE, "Удалить пункт"},
            {strings::DIALOG_ITEM_TITLE_FIELD_LABEL, "Заголовок"},
            {strings::SETTINGS_THEME_HEADING, "Оформление"},
            {strings::AUTH_CREATE_ACCOUNT_ACTION, "Создать аккаунт"},
            {strings::MENU_SIGN_OUT, "Выйти из аккаунта"},
            {strings::TRAY_QUIT, "Выход"},
            {strings::SETTINGS_SECTION_REMINDERS, "Напоминания"},
            {strings::SETTINGS_REMINDERS_ENABLE, "Включить напоминания"},
            {strings::DIALOG_ITEM_DETAIL_EXERCISE, "Упражнение на понимание"},
            {strings::DIALOG_ITEM_DETAIL_PRACTICE, "Практическое упражнение"},
            {strings::ITEM_CARD_TASK_LABEL, "Упражнение"},
            {strings::DIALOG_ITEM_DETAIL_TASKS, "Упражнения"},
            {strings::DIALOG_BTN_GENERATE_TASK, "Создать упражнение на понимание"},
            {strings::DIALOG_BTN_GENERATE_PRACTICE, "Создать практическое упражнение"},
            {strings::DIALOG_ITEM_NOTES_LABEL, "Заметки"},
            {strings::DIALOG_ITEM_DETAIL_READING, "Заметки"},
            {strings::FILTER_DONE, "Выполненные"},
            {strings::ITEM_STATUS_DONE, "Выполнен"},
            {strings::HOME_CARD_DONE_COUNT, "{done}/{total} выполнено"},
            {strings::DIALOG_BTN_MARK_READ, "Отметить как выполненный"},
            {strings::FILTER_TODO, "К выполнению"},
            {strings::ITEM_STATUS_TODO, "К выполнению"},
            {strings::DIALOG_BTN_MARK_UNREAD, "Вернуть к выполнению"},
            {strings::ITEM_CARD_REVIEW_CHIP, "Повторение"},
            {strings::REVIEW_SESSION_TITLE, "Повторение"},
            {strings::SETTINGS_SECTION_REVIEW, "Повторение"},
            {strings::NOTIF_REVIEW_DUE, "Пунктов к повторению: {count}"},
        };
        // "Topics" has no Russian counterpart in the baseline, which shows that the mention rule
        // passes over keys a catalogue lacks.
        const Texts english = {{strings::ERR_SAVE_TOPIC, "Could not save the topic."},
                               {strings::TOPICS_HEADING, "Topics"},
                               {strings::NOTIF_REVIEW_DUE, "Items to review: {count}"}};
        texts.insert(strings::ERR_SAVE_TOPIC, "Не удалось сохранить тему.");
        for (auto it = changes.begin(); it != changes.end(); ++it)
            texts[it.key()] = it.value();
        // One change may break several rules, so a row looks for its fault among all those found.
        // "Тема оформления", for instance, uses the topic word and also lacks the form
        // "Оформление".
        const QStringList faults = glossary_faults(glossary, texts, english);
        if (fault.isEmpty())
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        else
            QVERIFY2(faults.contains(fault), qPrintable(faults.join("\n")));
    }

    void spacing_rule_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // One key from SUFFIX_KEYS and one outside it are enough, since the spacing rule treats a
        // key only by whether it belongs to that set.
        const QString suffix = strings::DIALOG_ADD_ITEM_TIME_SUFFIX;
        const QString plain = strings::DIALOG_BTN_SAVE;
        QTest::newRow("French no-break space")
            << "fr" << plain << QString::fromUtf8("Supprimer «\u00a0x\u00a0»\u00a0?") << true;
        QTest::newRow("French ordinary space before a question mark")
            << "fr" << plain << QString::fromUtf8("Supprimer «\u00a0x\u00a0» ?") << false;
        QTest::newRow("French ordinary space inside quotes")
            << "fr" << plain << QString::fromUtf8("Supprimer « x\u00a0»\u00a0?") << false;
        // The same spacing that fails in French passes here, so the row fails if the French rule
        // is ever applied to other languages.
        QTest::newRow("ordinary space before a colon outside French")
            << "de" << plain << "Beispiel : Text" << true;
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
        // Only whether a fault is found is compared, so the wording of the messages can change
        // without touching these rows.
        QCOMPARE(spacing_fault(code, key, text).isEmpty(), valid);
    }

    void switching_language_returns_its_text_data() {
        QTest::addColumn<QString>("code");
        for (const char* code : {"de", "ar", "ja", "ru", "gsw", "fil", "zu"})
            QTest::newRow(code) << QString(code);
    }

    // Expected texts are read straight from the catalogue file rather than through the service, so
    // the two sides are independent. The chosen locale stays set after the row ends, and each row
    // sets its own first.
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
            // Without this, a service that fell back to English would go unnoticed wherever the
            // catalogue text itself equals English. The sampled keys must therefore be truly
            // translated in every language listed above.
            QVERIFY2(expected != text_of(m_english.at(key)), key);
        }
        // The version must appear in the result and no opening brace may remain, which shows that
        // the placeholder was replaced and not merely followed by the value.
        const QString title = locale_service::tr(strings::SETTINGS_UPDATE_AVAILABLE,
                                                 {{"version", QStringLiteral("9.9.9")}});
        QVERIFY(title.contains(QStringLiteral("9.9.9")));
        QVERIFY(!title.contains(QLatin1Char('{')));
        const QStringList days = locale_service::tr_list(strings::REMINDERS_DAY_FULL_NAMES);
        QCOMPARE(days.size(), 7);
        // Comparing the first entry with index 0 of the file checks the order of the list, which
        // its size alone would not.
        QCOMPARE(days.first(), text_of(catalogue->at(strings::REMINDERS_DAY_FULL_NAMES).at(0)));
        QVERIFY(days.first() != QStringLiteral("Monday"));
    }

    // The language rows leave the service on the last locale they set, so the default is put back
    // once all tests are done.
    void cleanupTestCase() { locale_service::set_locale(locale_service::DEFAULT_LOCALE); }
};

QTEST_GUILESS_MAIN(TestCatalogues)
#include "test_catalogues.moc"
