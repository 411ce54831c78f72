#include "services/locale_service.h"

#include "services/preferences.h"
#include "source_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <memory>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace locale_service {

const QMap<QString, QString> SUPPORTED_LOCALES = {
    {"af", "Afrikaans"},
    {"am", "አማርኛ"},
    {"ar", "العربية"},
    {"as", "অসমীয়া"},
    {"az", "Azərbaycan"},
    {"be", "Беларуская"},
    {"bg", "Български"},
    {"bn", "বাংলা"},
    {"bo", "བོད་སྐད་"},
    {"bs", "Bosanski"},
    {"ca", "Català"},
    {"cs", "Čeština"},
    {"cy", "Cymraeg"},
    {"da", "Dansk"},
    {"de", "Deutsch"},
    {"el", "Ελληνικά"},
    {"en", "English"},
    {"es", "Español"},
    {"et", "Eesti"},
    {"eu", "Euskara"},
    {"fa", "فارسی"},
    {"fi", "Suomi"},
    {"fil", "Filipino"},
    {"fr", "Français"},
    {"ga", "Gaeilge"},
    {"gl", "Galego"},
    {"gsw", "Schwiizerdütsch"},
    {"gu", "ગુજરાતી"},
    {"he", "עברית"},
    {"hi", "हिन्दी"},
    {"hr", "Hrvatski"},
    {"hu", "Magyar"},
    {"hy", "Հայերեն"},
    {"id", "Bahasa Indonesia"},
    {"is", "Íslenska"},
    {"it", "Italiano"},
    {"ja", "日本語"},
    {"ka", "ქართული"},
    {"kk", "Қазақ тілі"},
    {"km", "ខ្មែរ"},
    {"kn", "ಕನ್ನಡ"},
    {"ko", "한국어"},
    {"ky", "Кыргызча"},
    {"lo", "ລາວ"},
    {"lt", "Lietuvių"},
    {"lv", "Latviešu"},
    {"mk", "Македонски"},
    {"ml", "മലയാളം"},
    {"mn", "Монгол"},
    {"mr", "मराठी"},
    {"ms", "Bahasa Melayu"},
    {"my", "မြန်မာ"},
    {"nb", "Norsk Bokmål"},
    {"ne", "नेपाली"},
    {"nl", "Nederlands"},
    {"no", "Norsk"},
    {"or", "ଓଡ଼ିଆ"},
    {"pa", "ਪੰਜਾਬੀ"},
    {"pl", "Polski"},
    {"ps", "پښتو"},
    // The catalogue is Brazilian Portuguese; the picker says so.
    {"pt", "Português (Brasil)"},
    {"ro", "Română"},
    {"ru", "Русский"},
    {"si", "සිංහල"},
    {"sk", "Slovenčina"},
    {"sl", "Slovenščina"},
    {"sq", "Shqip"},
    {"sr", "Српски"},
    {"sv", "Svenska"},
    {"sw", "Kiswahili"},
    {"ta", "தமிழ்"},
    {"te", "తెలుగు"},
    {"th", "ไทย"},
    {"tl", "Tagalog"},
    {"tr", "Türkçe"},
    {"ug", "ئۇيغۇرچە"},
    {"uk", "Українська"},
    {"ur", "اردو"},
    {"uz", "O\u02BBzbekcha"},
    {"vi", "Tiếng Việt"},
    {"zh", "中文"},
    {"zu", "isiZulu"},
};

const QStringList RTL_LOCALES = {"ar", "fa", "he", "ps", "ug", "ur"};

namespace {

// A catalogue value: a text, or a list for the day-name keys.
struct Entry {
    QString text;
    QStringList list;
    bool is_list = false;
};

using Catalogue = QHash<QString, Entry>;
using CataloguePtr = std::shared_ptr<const Catalogue>;

// Readers (any thread) take the shared lock; switching language, loading a catalogue and
// changing the directory take it exclusively. Catalogues are immutable once cached, so a
// lookup keeps using its pointer after releasing the lock.
struct State {
    std::shared_mutex mutex;
    QString active = QString::fromLatin1(DEFAULT_LOCALE);
    QString directory;
    std::unordered_map<std::string, CataloguePtr> cache;
};

State& state() {
    static State instance;
    return instance;
}

QString executable_dir() {
    if (QCoreApplication::instance() != nullptr)
        return QCoreApplication::applicationDirPath();
    // initialize() runs before the application object exists.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

QString default_directory() {
    const QString exe = executable_dir();
    for (const QString& candidate :
         {exe + QStringLiteral("/locales"), exe + QStringLiteral("/../share/quillmark/locales")}) {
        if (QFileInfo::exists(candidate + QStringLiteral("/en.json")))
            return QDir::cleanPath(candidate);
    }
    return QStringLiteral(QUILLMARK_SOURCE_DIR "/src/locales");
}

// A missing, unreadable or unparsable file gives an empty catalogue.
Catalogue parse_catalogue(const QString& path) {
    Catalogue catalogue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return catalogue;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        Entry entry;
        if (it->isString()) {
            entry.text = it->toString();
        } else if (it->isArray()) {
            entry.is_list = true;
            for (const QJsonValue& value : it->toArray())
                entry.list.append(value.toString());
        } else {
            continue; // null and other kinds count as absent
        }
        catalogue.insert(it.key(), entry);
    }
    return catalogue;
}

CataloguePtr catalogue_for(const QString& code) {
    State& s = state();
    const std::string id = code.toStdString();
    QString directory;
    {
        std::shared_lock lock(s.mutex);
        const auto it = s.cache.find(id);
        if (it != s.cache.end())
            return it->second;
        directory = s.directory;
    }
    if (directory.isEmpty())
        directory = default_directory();
    auto loaded = std::make_shared<const Catalogue>(
        parse_catalogue(directory + QLatin1Char('/') + code + QStringLiteral(".json")));
    std::unique_lock lock(s.mutex);
    if (s.directory.isEmpty())
        s.directory = directory;
    // Another thread may have cached it meanwhile; the first one stays.
    return s.cache.emplace(id, std::move(loaded)).first->second;
}

// The value for `key`: the catalogue of `code`, else English's, else none.
const Entry* lookup(const QString& code, const QString& key, CataloguePtr& active,
                    CataloguePtr& english) {
    active = catalogue_for(code);
    if (const auto it = active->constFind(key); it != active->constEnd())
        return &*it;
    english = catalogue_for(QString::fromLatin1(DEFAULT_LOCALE));
    if (const auto it = english->constFind(key); it != english->constEnd())
        return &*it;
    return nullptr;
}

bool is_name_char(QChar c, bool first) {
    return c == QLatin1Char('_') ||
           (c.unicode() < 128 && (c.isLetter() || (!first && c.isDigit())));
}

// Fills `{name}` placeholders, each value between `open` and `close` (empty, or the marks of a
// directional isolate); empty optional when the text cannot be filled as a whole.
std::optional<QString> substitute(const QString& text, const Placeholders& placeholders,
                                  const QString& open, const QString& close) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('}')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('}')) {
                out += c;
                ++i;
                continue;
            }
            return std::nullopt;
        }
        if (c != QLatin1Char('{')) {
            out += c;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('{')) {
            out += c;
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < text.size() && is_name_char(text[end], end == i + 1))
            ++end;
        // `{}` and `{0}` stop at once; so does anything that is not a plain name.
        if (end == i + 1 || end >= text.size() || text[end] != QLatin1Char('}'))
            return std::nullopt;
        const auto value = placeholders.constFind(text.mid(i + 1, end - i - 1));
        if (value == placeholders.constEnd())
            return std::nullopt;
        out += open + *value + close;
        i = end;
    }
    return out;
}

// Qt's own texts: the translator installed for the active language, if Qt has one.
QTranslator*& installed_qt_translator() {
    static QTranslator* translator = nullptr;
    return translator;
}

// Qt's standard buttons, pickers and context menus follow the active language: the default
// locale names months and days and writes numbers, and Qt's translation gives its texts.
// `windows_exist` is false while the application object is still being made.
void apply_to_qt(const QString& code, bool windows_exist = true) {
    const QLocale locale = qt_locale(code);
    QLocale::setDefault(locale);
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return; // the application object picks it up when it is made
    QTranslator*& installed = installed_qt_translator();
    if (installed != nullptr) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    auto translator = std::make_unique<QTranslator>();
    if (code != QLatin1String(DEFAULT_LOCALE) &&
        translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        installed = translator.release();
        QCoreApplication::installTranslator(installed);
    }
    if (!windows_exist)
        return;
    // Windows that did not choose a locale of their own take the new default.
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(app, &change);
}

void apply_active_language_to_qt() {
    apply_to_qt(current_locale(), /*windows_exist=*/false);
}

Q_COREAPP_STARTUP_FUNCTION(apply_active_language_to_qt)

} // namespace

QLocale qt_locale(const QString& code) {
    // The catalogues are Brazilian Portuguese and Simplified Chinese; Tagalog shares Qt's
    // Filipino and Norwegian is Bokmål.
    static const QHash<QString, QString> names = {{QStringLiteral("pt"), QStringLiteral("pt_BR")},
                                                  {QStringLiteral("zh"), QStringLiteral("zh_CN")},
                                                  {QStringLiteral("tl"), QStringLiteral("fil")},
                                                  {QStringLiteral("no"), QStringLiteral("nb")}};
    return QLocale(names.value(code, code));
}

LocaleSignal* locale_changed() {
    static LocaleSignal notifier;
    return &notifier;
}

void initialize() {
    const QString code = load_locale_preference();
    {
        std::unique_lock lock(state().mutex);
        state().active = code;
    }
    apply_to_qt(code);
}

QString current_locale() {
    std::shared_lock lock(state().mutex);
    return state().active;
}

void set_locale(const QString& code) {
    const QString chosen =
        SUPPORTED_LOCALES.contains(code) ? code : QString::fromLatin1(DEFAULT_LOCALE);
    {
        std::unique_lock lock(state().mutex);
        state().active = chosen;
    }
    save_locale_preference(chosen);
    apply_to_qt(chosen);
    emit locale_changed()->changed(chosen);
}

QString tr(const QString& key, const Placeholders& placeholders) {
    const QString code = current_locale();
    CataloguePtr active;
    CataloguePtr english;
    const Entry* entry = lookup(code, key, active, english);
    if (entry == nullptr)
        return key;
    if (entry->is_list)
        return entry->list.join(QStringLiteral(", "));
    if (placeholders.isEmpty())
        return entry->text;
    // In a right-to-left text a substituted Latin name would otherwise take the neighbouring
    // punctuation into its own run and reorder it; an isolate keeps each value's direction
    // to itself.
    const bool isolate = is_rtl(code);
    const QString open = isolate ? QString(QChar(FIRST_STRONG_ISOLATE)) : QString();
    const QString close = isolate ? QString(QChar(POP_DIRECTIONAL_ISOLATE)) : QString();
    return substitute(entry->text, placeholders, open, close).value_or(entry->text);
}

QStringList tr_list(const QString& key) {
    CataloguePtr active;
    CataloguePtr english;
    const Entry* entry = lookup(current_locale(), key, active, english);
    if (entry == nullptr)
        return {key};
    return entry->is_list ? entry->list : QStringList{entry->text};
}

bool is_rtl(const QString& code) {
    return RTL_LOCALES.contains(code);
}

bool starts_left_to_right(const QString& text) {
    int isolates = 0;
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (c == LEFT_TO_RIGHT_ISOLATE || c == RIGHT_TO_LEFT_ISOLATE || c == FIRST_STRONG_ISOLATE) {
            ++isolates;
            continue;
        }
        if (c == POP_DIRECTIONAL_ISOLATE) {
            isolates = std::max(isolates - 1, 0);
            continue;
        }
        if (isolates > 0)
            continue;
        switch (QChar::direction(c)) {
        case QChar::DirL:
            return true;
        case QChar::DirR:
        case QChar::DirAL:
            return false;
        default:
            break;
        }
    }
    return false;
}

QString outward_text(const QString& text) {
    if (is_rtl(current_locale()) && starts_left_to_right(text))
        return QChar(RIGHT_TO_LEFT_MARK) + text;
    return text;
}

void follow_layout_direction(QGuiApplication* app) {
    const auto apply = [app](const QString& code) {
        app->setLayoutDirection(is_rtl(code) ? Qt::RightToLeft : Qt::LeftToRight);
    };
    apply(current_locale());
    QObject::connect(locale_changed(), &LocaleSignal::changed, app, apply);
}

QString locale_from_system_name(const QString& name) {
    const QString code = name.section(QLatin1Char('_'), 0, 0).toLower();
    return SUPPORTED_LOCALES.contains(code) ? code : QString::fromLatin1(DEFAULT_LOCALE);
}

QString load_locale_preference() {
    const nlohmann::ordered_json stored = preferences::read();
    const auto it = stored.find(preferences::LOCALE);
    if (it == stored.end() || it->is_null())
        return locale_from_system_name(QLocale::system().name());
    if (it->is_string()) {
        const QString code = QString::fromStdString(it->get<std::string>());
        if (SUPPORTED_LOCALES.contains(code))
            return code;
    }
    return QString::fromLatin1(DEFAULT_LOCALE);
}

void save_locale_preference(const QString& code) {
    preferences::merge_write({{preferences::LOCALE, code.toStdString()}});
}

QString catalogue_directory() {
    {
        std::shared_lock lock(state().mutex);
        if (!state().directory.isEmpty())
            return state().directory;
    }
    return default_directory();
}

void set_catalogue_directory(const QString& directory) {
    std::unique_lock lock(state().mutex);
    state().directory = directory;
    state().cache.clear();
}

} // namespace locale_service
