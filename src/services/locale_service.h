#pragma once

#include <QLocale>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QGuiApplication;

// Translation by string key with live language switching. `tr`, `tr_list` and
// `current_locale` may be called from any thread; everything else belongs to the UI thread.
namespace locale_service {

inline constexpr char DEFAULT_LOCALE[] = "en";

// Locale code -> the language's own name, ascending by code.
extern const QMap<QString, QString> SUPPORTED_LOCALES;
extern const QStringList RTL_LOCALES;

using Placeholders = QMap<QString, QString>;

// Unicode directional formatting characters.
inline constexpr char16_t RIGHT_TO_LEFT_MARK = 0x200F;
inline constexpr char16_t LEFT_TO_RIGHT_ISOLATE = 0x2066;
inline constexpr char16_t RIGHT_TO_LEFT_ISOLATE = 0x2067;
inline constexpr char16_t FIRST_STRONG_ISOLATE = 0x2068;
inline constexpr char16_t POP_DIRECTIONAL_ISOLATE = 0x2069;

// Emits `changed(code)` after every `set_locale`, also when the code did not change.
class LocaleSignal final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocaleSignal)

public:
    LocaleSignal() = default;

signals:
    void changed(const QString& code);
};

// The process-wide notifier; widgets connect their retranslate_ui slot to its `changed`.
LocaleSignal* locale_changed();

// Loads the saved (or detected) language into the active locale. Call once at start-up.
void initialize();
QString current_locale();
// Switches language: an unsupported code becomes "en"; saves the preference and notifies.
// Qt follows too: the default QLocale (month and day names, digits) and Qt's own translation
// of its standard buttons and pickers, installed once the application object exists.
void set_locale(const QString& code);
// The Qt locale for a supported code.
QLocale qt_locale(const QString& code);

// The text for `key` in the active language, falling back to English and then to the key
// itself. With placeholders, `{name}` is replaced and `{{`/`}}` stand for braces; a text
// that names a placeholder not passed, or holds a positional or malformed one, comes back
// exactly as written.
QString tr(const QString& key, const Placeholders& placeholders = {});
// The list for an array-valued key (the seven day names), with the same fallbacks; a key
// whose value is a text gives a one-entry list.
QStringList tr_list(const QString& key);

bool is_rtl(const QString& code);
// Whether the first strong letter of `text`, outside directional isolates, is left-to-right:
// the direction a program without our layout settings guesses for the whole text.
bool starts_left_to_right(const QString& text);
// `text` as handed to another program that lays it out on its own (desktop notifications, the
// tray's tooltip and menu): in a right-to-left language, a text that starts with Latin letters
// gets a right-to-left mark in front, so it is not shown left-to-right.
QString outward_text(const QString& text);
// Sets `app`'s layout direction for the active language now and on every later switch.
void follow_layout_direction(QGuiApplication* app);

// The "locale" member of the preference file; without one, the operating system's language.
QString load_locale_preference();
void save_locale_preference(const QString& code);
// The supported code for a system locale name such as "pt_BR", or "en".
QString locale_from_system_name(const QString& name);

// Where <code>.json catalogues are read from: beside the executable when installed, else the
// source tree. Setting another directory drops every cached catalogue; tests use it to supply
// their own files.
QString catalogue_directory();
void set_catalogue_directory(const QString& directory);

} // namespace locale_service
