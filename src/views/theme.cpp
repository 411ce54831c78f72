/*
 * Fills one stylesheet template and one lookup palette per theme from colour constants, and keeps
 * track of which theme is in force. apply_theme resolves a given or saved mode to a dark flag,
 * asking the desktop over D-Bus in the system mode, then records the mode and the application in
 * one process-wide state. set_current finishes the switch: it stores the flag, installs the
 * matching stylesheet and notifies listeners. After the system mode has been applied once, a D-Bus
 * listener passes later desktop changes straight to set_current. The colour readers look only at
 * the shared state, so their answers change together with the flag.
 */
#include "views/theme.h"

#include "services/preferences.h"
#include "source_dir.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHash>
#include <QRegularExpression>

namespace theme {
namespace {

// Upper bound on the blocking portal call in system_prefers_dark. The calling thread, normally the
// one starting the interface, stands still for up to this long when the portal does not answer.
constexpr int PORTAL_TIMEOUT_MS = 250;

// The constants a stylesheet is filled with, per theme.
struct QssTokens {
    // The initialisers below are positional and all fields have the same type, so a field added,
    // removed or moved here must change at the same place in both token sets. A swap would compile
    // and only show as wrong colours.
    const char* background;
    const char* on_background;
    const char* surface;
    const char* on_surface;
    const char* surface_container_high;
    const char* surface_container_highest;
    const char* outline;
    const char* outline_variant;
    const char* primary;
    const char* primary_container;
    const char* on_primary_container;
    const char* state_surface_hover;
    const char* state_surface_pressed;
    // Same text as the palette role disabled_fg in either theme: the on-surface colour at alpha 97
    // of 255, about 38 %.
    const char* disabled_text;
    // Fainter than disabled_text: alpha 61 of 255, about 24 %.
    const char* stepper_disabled_text;
    // Equals the palette role primary_hover in both themes, so a hovered ticked box matches other
    // hovered primary surfaces.
    const char* check_hover;
    // The chevron fields hold bare file names; build_qss turns them into full paths. They differ
    // per theme because a stylesheet cannot recolour an image.
    const char* chevron_up;
    const char* chevron_down;
};

const QssTokens LIGHT_TOKENS = {
    BACKGROUND,
    ON_BACKGROUND,
    SURFACE,
    ON_SURFACE,
    SURFACE_CONTAINER_HIGH,
    SURFACE_CONTAINER_HIGHEST,
    OUTLINE,
    OUTLINE_VARIANT,
    PRIMARY,
    PRIMARY_CONTAINER,
    ON_PRIMARY_CONTAINER,
    STATE_SURFACE_HOVER,
    STATE_SURFACE_PRESSED,
    "rgba(25, 28, 32, 97)",
    "rgba(25, 28, 32, 61)",
    "#3A5CE8",
    CHEVRON_UP_ICON,
    CHEVRON_DOWN_ICON,
};

const QssTokens DARK_TOKENS = {
    DARK_BACKGROUND,
    DARK_ON_BACKGROUND,
    DARK_SURFACE,
    DARK_ON_SURFACE,
    DARK_SURFACE_CONTAINER_HIGH,
    DARK_SURFACE_CONTAINER_HIGHEST,
    DARK_OUTLINE,
    DARK_OUTLINE_VARIANT,
    DARK_PRIMARY,
    DARK_PRIMARY_CONTAINER,
    DARK_ON_PRIMARY_CONTAINER,
    DARK_STATE_SURFACE_HOVER,
    DARK_STATE_SURFACE_PRESSED,
    "rgba(226, 226, 233, 97)",
    "rgba(226, 226, 233, 61)",
    DARK_PRIMARY_HOVER,
    CHEVRON_UP_ICON_DARK,
    CHEVRON_DOWN_ICON_DARK,
};

// Each @name@ is replaced by build_qss, and a name missing from its list would stay in the text as
// invalid QSS. Focused fields trade padding for border so that the text does not shift: 1px border
// + 8px padding equals 2px + 7px vertically, and 1 + 12 equals 2 + 11 horizontally. The same trade
// is needed if either border width changes.
const char* const QSS_TEMPLATE = R"(
QWidget {
    background-color: @background@;
    color: @on_background@;
    font-family: "Roboto", "Segoe UI", "Helvetica Neue", sans-serif;
    font-size: 14px;
    outline: none;
    border: none;
}
QLabel { background: transparent; }
QPushButton:focus, QToolButton:focus { border: 2px solid @primary@; }
QDialog { background-color: @surface_container_high@; }

QScrollBar:vertical { width: 6px; background: transparent; margin: 0px; border: none; }
QScrollBar::handle:vertical {
    background: @outline_variant@; border-radius: 3px; min-height: 32px;
}
QScrollBar::handle:vertical:hover { background: @outline@; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {
    background: transparent; height: 0px; width: 0px; border: none;
}
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QScrollBar:horizontal { height: 6px; background: transparent; margin: 0px; border: none; }
QScrollBar::handle:horizontal {
    background: @outline_variant@; border-radius: 3px; min-width: 32px;
}
QScrollBar::handle:horizontal:hover { background: @outline@; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal {
    background: transparent; height: 0px; width: 0px; border: none;
}
QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }

QLineEdit, QTextEdit, QPlainTextEdit, QTimeEdit {
    background-color: @surface@;
    color: @on_surface@;
    border: 1px solid @outline@;
    border-radius: 4px;
    padding: 8px 12px;
    selection-background-color: @primary_container@;
    selection-color: @on_primary_container@;
}
QLineEdit:hover:!focus, QTextEdit:hover:!focus, QPlainTextEdit:hover:!focus,
QTimeEdit:hover:!focus {
    border-color: @on_surface@;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QTimeEdit:focus {
    border: 2px solid @primary@;
    padding: 7px 11px;
}
QTimeEdit:disabled { color: @disabled_text@; border-color: @outline_variant@; }
QTimeEdit::up-button {
    subcontrol-origin: border; subcontrol-position: top right;
    width: 24px; height: 21px;
    border: none; border-left: 1px solid @outline_variant@;
    border-top-right-radius: 4px;
    background: transparent;
}
QTimeEdit::down-button {
    subcontrol-origin: border; subcontrol-position: bottom right;
    width: 24px; height: 21px;
    border: none; border-left: 1px solid @outline_variant@;
    border-bottom-right-radius: 4px;
    background: transparent;
}
QTimeEdit::up-button:hover, QTimeEdit::down-button:hover { background: @state_surface_hover@; }
QTimeEdit::up-button:pressed, QTimeEdit::down-button:pressed {
    background: @state_surface_pressed@;
}
QTimeEdit::up-button:disabled, QTimeEdit::down-button:disabled {
    border-left: 1px solid @outline_variant@;
}
QTimeEdit::up-arrow { image: url(@chevron_up@); width: 10px; height: 6px; }
QTimeEdit::down-arrow { image: url(@chevron_down@); width: 10px; height: 6px; }

AppleStepper {
    background-color: @surface@;
    border: 1px solid @outline@;
    border-radius: 4px;
}
AppleStepper[focused="true"] { border: 2px solid @primary@; }
AppleStepper QPushButton {
    background: transparent;
    color: @on_surface@;
    border: none;
    border-radius: 0px;
    font-size: 20px;
    font-weight: 300;
}
AppleStepper QPushButton:hover { background: @state_surface_hover@; }
AppleStepper QPushButton:pressed { background: @state_surface_pressed@; }
AppleStepper QPushButton:disabled { color: @stepper_disabled_text@; }
AppleStepper QLabel {
    background: transparent; color: @on_surface@; border: none; font-size: 14px;
}
AppleStepper QFrame#stepperDiv { background-color: @outline_variant@; border: none; }

QCheckBox { spacing: 10px; color: @on_surface@; background: transparent; }
QCheckBox::indicator {
    width: 18px; height: 18px;
    border: 2px solid @outline@; border-radius: 2px;
    background: transparent;
}
QCheckBox::indicator:hover { border-color: @on_surface@; background: @state_surface_hover@; }
QCheckBox::indicator:checked {
    background: @primary@; border-color: @primary@; image: url(@check_icon@);
}
QCheckBox::indicator:checked:hover {
    background: @check_hover@; border-color: @check_hover@; image: url(@check_icon@);
}

QProgressBar {
    background-color: @surface_container_highest@; border: none; border-radius: 2px;
}
QProgressBar::chunk { background-color: @primary@; border-radius: 2px; }

QToolTip {
    background-color: @on_surface@;
    color: @surface@;
    border: none;
    border-radius: 4px;
    padding: 4px 8px;
    font-size: 12px;
}

QScrollArea { border: none; background: transparent; }
)";

// Runs during static initialisation for both themes, so it may use only constant data and
// functions that work without an application object. A new placeholder needs a field in QssTokens
// and an entry here, unless it is shared by both themes as check_icon is.
QString build_qss(const QssTokens& t) {
    const QList<std::pair<const char*, QString>> values = {
        {"background", t.background},
        {"on_background", t.on_background},
        {"surface_container_highest", t.surface_container_highest},
        {"surface_container_high", t.surface_container_high},
        {"surface", t.surface},
        {"on_surface", t.on_surface},
        {"outline_variant", t.outline_variant},
        {"outline", t.outline},
        {"primary_container", t.primary_container},
        {"on_primary_container", t.on_primary_container},
        {"primary", t.primary},
        {"state_surface_hover", t.state_surface_hover},
        {"state_surface_pressed", t.state_surface_pressed},
        {"stepper_disabled_text", t.stepper_disabled_text},
        {"disabled_text", t.disabled_text},
        {"check_hover", t.check_hover},
        {"chevron_up", icon_path(t.chevron_up)},
        {"chevron_down", icon_path(t.chevron_down)},
        {"check_icon", icon_path(CHECK_ICON)},
    };
    // trimmed() drops the line breaks that the raw string has after its opening and before its
    // closing delimiter.
    QString qss = QString::fromUtf8(QSS_TEMPLATE).trimmed();
    // The @ on both sides makes each match exact, so the order of the list does not matter:
    // "@surface@" is found neither in "@surface_container_high@" nor in "@on_surface@".
    for (const auto& [name, value] : values)
        qss.replace(QLatin1Char('@') + QLatin1String(name) + QLatin1Char('@'), value);
    return qss;
}

// Roles that views look up by name at run time. A key added here must also be added to
// DARK_COLORS, or color() would return an invalid colour for it after a switch to dark. The values
// must be in a form that to_color understands.
const QMap<QString, QString> LIGHT_COLORS = {
    {"surface", SURFACE},
    {"on_surface", ON_SURFACE},
    {"on_surface_variant", ON_SURFACE_VARIANT},
    {"surface_container", SURFACE_CONTAINER},
    {"surface_container_low", SURFACE_CONTAINER_LOW},
    {"surface_container_high", SURFACE_CONTAINER_HIGH},
    {"surface_container_highest", SURFACE_CONTAINER_HIGHEST},
    {"outline", OUTLINE},
    {"outline_variant", OUTLINE_VARIANT},
    {"primary", PRIMARY},
    {"on_primary", ON_PRIMARY},
    {"primary_container", PRIMARY_CONTAINER},
    {"on_primary_container", ON_PRIMARY_CONTAINER},
    {"primary_hover", "#3A5CE8"},
    {"primary_pressed", "#2D48C0"},
    {"secondary_container", SECONDARY_CONTAINER},
    {"on_secondary_container", ON_SECONDARY_CONTAINER},
    {"secondary_container_hover", "#D3D9F4"},
    {"secondary_container_pressed", "#C5CCEF"},
    {"tertiary_container", TERTIARY_CONTAINER},
    {"on_tertiary_container", ON_TERTIARY_CONTAINER},
    {"error", ERROR},
    {"on_error", ON_ERROR},
    {"state_primary_hover", STATE_PRIMARY_HOVER},
    {"state_primary_pressed", STATE_PRIMARY_PRESSED},
    {"state_primary_hover_active", STATE_PRIMARY_HOVER_ACTIVE},
    {"state_surface_hover", STATE_SURFACE_HOVER},
    {"state_surface_pressed", STATE_SURFACE_PRESSED},
    {"disabled_fg", "rgba(25, 28, 32, 97)"},
    {"header_gradient_top", "#EEF3FF"},
    {"header_gradient_bottom", SURFACE},
    {"review_bg", "#FFF3E0"},
    {"review_fg", "#E65100"},
    {"primary_container_hover", "#CFDCFF"},
    {"primary_container_pressed", "#BECFFF"},
};

// Dark counterpart of LIGHT_COLORS, with matching keys. Some roles have a literal here because the
// header has no constant for them.
const QMap<QString, QString> DARK_COLORS = {
    {"surface", DARK_SURFACE},
    {"on_surface", DARK_ON_SURFACE},
    {"on_surface_variant", DARK_ON_SURFACE_VARIANT},
    {"surface_container", DARK_SURFACE_CONTAINER},
    {"surface_container_low", DARK_SURFACE_CONTAINER_LOW},
    {"surface_container_high", DARK_SURFACE_CONTAINER_HIGH},
    {"surface_container_highest", DARK_SURFACE_CONTAINER_HIGHEST},
    {"outline", DARK_OUTLINE},
    {"outline_variant", DARK_OUTLINE_VARIANT},
    {"primary", DARK_PRIMARY},
    {"on_primary", DARK_ON_PRIMARY},
    {"primary_container", DARK_PRIMARY_CONTAINER},
    {"on_primary_container", DARK_ON_PRIMARY_CONTAINER},
    {"primary_hover", DARK_PRIMARY_HOVER},
    {"primary_pressed", DARK_PRIMARY_PRESSED},
    {"secondary_container", DARK_SECONDARY_CONTAINER},
    {"on_secondary_container", DARK_ON_SECONDARY_CONTAINER},
    {"secondary_container_hover", DARK_SECONDARY_CONTAINER_HOVER},
    {"secondary_container_pressed", DARK_SECONDARY_CONTAINER_PRESSED},
    {"tertiary_container", DARK_TERTIARY_CONTAINER},
    {"on_tertiary_container", DARK_ON_TERTIARY_CONTAINER},
    {"error", DARK_ERROR},
    {"on_error", DARK_ON_ERROR},
    {"state_primary_hover", DARK_STATE_PRIMARY_HOVER},
    {"state_primary_pressed", DARK_STATE_PRIMARY_PRESSED},
    {"state_primary_hover_active", DARK_STATE_PRIMARY_HOVER_ACTIVE},
    {"state_surface_hover", DARK_STATE_SURFACE_HOVER},
    {"state_surface_pressed", DARK_STATE_SURFACE_PRESSED},
    {"disabled_fg", DARK_DISABLED_FG},
    {"header_gradient_top", DARK_HEADER_GRADIENT_TOP},
    {"header_gradient_bottom", DARK_HEADER_GRADIENT_BOTTOM},
    {"review_bg", DARK_REVIEW_BG},
    {"review_fg", DARK_REVIEW_FG},
    {"primary_container_hover", "#2749D6"},
    {"primary_container_pressed", "#3355E0"},
};

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrap(QVariant value) {
    // Each turn peels one layer, so a uint inside two variants takes two turns, and a value that
    // is not wrapped is returned unchanged.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// The theme in force and where it came from; written only by apply_theme and the portal watch.
struct CurrentTheme {
    // Remembers the requested mode, not the resolved one: with SYSTEM, is_dark holds the desktop's
    // answer, and the portal watch needs the mode to know whether it may change it.
    ThemeMode mode = ThemeMode::LIGHT;
    bool is_dark = false;
    // Not owned; null until the first apply_theme.
    QApplication* app = nullptr;
};

CurrentTheme& current() {
    // A function-local static is built on first use, so the state is ready even if another static
    // initialiser asks for it.
    static CurrentTheme state;
    return state;
}

// Saves paint code from running the colour parser on every lookup. The first call parses both
// palettes and keeps the result for the rest of the process, so it must come after the palettes
// above have been initialised, and later changes to them would not be seen.
const QHash<QString, QColor>& parsed_colors(bool is_dark) {
    static const auto parse = [](const QMap<QString, QString>& palette) {
        QHash<QString, QColor> parsed;
        for (auto it = palette.begin(); it != palette.end(); ++it)
            parsed.insert(it.key(), to_color(it.value()));
        return parsed;
    };
    static const QHash<QString, QColor> light = parse(LIGHT_COLORS);
    static const QHash<QString, QColor> dark = parse(DARK_COLORS);
    return is_dark ? dark : light;
}

// Shared last step of apply_theme and the portal watch; it touches the application's stylesheet
// and therefore belongs on the GUI thread. It does not compare with the old flag, so applying the
// same theme again still restyles and notifies.
void set_current(bool is_dark) {
    CurrentTheme& state = current();
    state.is_dark = is_dark;
    // The flag is already stored here, so widgets that call color() while being restyled get the
    // new theme's values.
    if (state.app != nullptr)
        state.app->setStyleSheet(is_dark ? DARK_GLOBAL_QSS : GLOBAL_QSS);
    // Comes last so that listeners find both the flag and the stylesheet switched.
    emit theme_changed()->changed(is_dark);
}

// Follows the desktop's appearance while the system mode is in force. The portal sends the
// new value with its signal, so nothing is asked back.
class PortalWatch final : public QObject {
    Q_OBJECT

public:
    // Can be called on every apply_theme: only the first call creates the watch and connects it.
    // The watch has no parent and stays for the life of the process, also after the user leaves
    // the system mode.
    static void ensure_connected() {
        static PortalWatch* watch = nullptr;
        if (watch != nullptr)
            return;
        // The slot's parameter types in SLOT() must match the portal signal's signature of two
        // strings and a variant. The compiler does not check this text, so renaming the slot or
        // changing its parameters needs the same edit here.
        watch = new PortalWatch;
        // QtDBus offers signal connections by signature only.
        QDBusConnection::sessionBus().connect(
            QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"),
            watch, SLOT(on_setting_changed(QString, QString, QDBusVariant)));
    }

private slots:
    // Called for every setting the portal reports, hence the filter on namespace and key. The mode
    // is checked too, because the connection outlives the system mode and must not override an
    // explicit light or dark choice.
    void on_setting_changed(const QString& name_space, const QString& key,
                            const QDBusVariant& value) {
        if (name_space != QLatin1String("org.freedesktop.appearance") ||
            key != QLatin1String("color-scheme") || current().mode != ThemeMode::SYSTEM)
            return;
        bool ok = false;
        const uint scheme = unwrap(value.variant()).toUInt(&ok);
        // In the portal's color-scheme setting 1 means prefer dark; 0 (no preference), 2 (prefer
        // light) and values that are not numbers all give light.
        const bool dark = ok && scheme == 1;
        // Skips the costly restyle when nothing changes: going from 0 to 2 while light is in force
        // does nothing, going from 0 to 1 switches to dark.
        if (dark != current().is_dark)
            set_current(dark);
    }
};

// Holds the replacement probe; while it is empty, system_prefers_dark asks the real desktop.
std::function<bool()>& probe_override() {
    static std::function<bool()> probe;
    return probe;
}

QString executable_dir() {
    // applicationDirPath() needs an application object, which normally does not exist yet when the
    // stylesheets are built at start-up. The link /proc/self/exe, a Linux feature, gives the
    // executable's path without one.
    if (QCoreApplication::instance() != nullptr)
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

} // namespace

// These texts are what the preference file stores, so changing one makes existing saved choices
// unreadable and they fall back to light.
QString theme_mode_value(ThemeMode mode) {
    // There is no default branch, so compilers can warn when a new mode is not handled; light
    // leaves the switch and shares the final return.
    switch (mode) {
    case ThemeMode::DARK:
        return QStringLiteral("dark");
    case ThemeMode::SYSTEM:
        return QStringLiteral("system");
    case ThemeMode::LIGHT:
        break;
    }
    return QStringLiteral("light");
}

std::optional<ThemeMode> theme_mode_from_value(const QString& value) {
    // Inverts theme_mode_value by trying each mode, so the texts exist in one place. A new mode
    // must be added to this list. The match is exact: "dark" is found, "Dark" gives no value.
    for (const ThemeMode mode : {ThemeMode::LIGHT, ThemeMode::DARK, ThemeMode::SYSTEM})
        if (theme_mode_value(mode) == value)
            return mode;
    return std::nullopt;
}

QString icons_directory() {
    const QString exe = executable_dir();
    // Looks beside the executable first, then in an installed layout: for an executable in
    // /usr/bin the second candidate is /usr/bin/../share/quillmark/icons, which cleanPath turns
    // into /usr/share/quillmark/icons.
    for (const QString& candidate : {exe + QStringLiteral("/assets/icons"),
                                     exe + QStringLiteral("/../share/quillmark/icons")}) {
        // Tests for a known icon instead of the bare directory, so an unrelated or empty
        // assets/icons folder is not chosen.
        if (QFileInfo::exists(candidate + QLatin1Char('/') + QLatin1String(CHECK_ICON)))
            return QDir::cleanPath(candidate);
    }
    // Path fixed at build time, used when neither candidate has the icon; it is returned without a
    // check.
    return QStringLiteral(QUILLMARK_SOURCE_DIR "/assets/icons");
}

// Searches the directories again on each call and does not check that the named file exists.
QString icon_path(const QString& name) {
    return QDir::fromNativeSeparators(icons_directory() + QLatin1Char('/') + name);
}

// Built once before main, so the icon paths inside stay as they were found at start-up. Code in
// other source files must not read these strings from its own static initialisers, as the order
// between source files is not defined.
const QString GLOBAL_QSS = build_qss(LIGHT_TOKENS);
const QString DARK_GLOBAL_QSS = build_qss(DARK_TOKENS);

const QMap<QString, QString>& colors_for(bool is_dark) {
    return is_dark ? DARK_COLORS : LIGHT_COLORS;
}

// The map must hold the four roles used below; a missing one is inserted as empty text, which
// leaves that declaration without a value. The result is a snapshot, so a menu styled before a
// theme switch keeps the old colours until it is styled again.
QString menu_style(const QMap<QString, QString>& c) {
    return QStringLiteral("QMenu { border: 1px solid %1; border-radius: 8px; padding: 4px;"
                          " background: %2; }"
                          "QMenu::item { padding: 8px 24px; border-radius: 4px; color: %3; }"
                          "QMenu::item:selected { background: %4; }")
        .arg(c["outline_variant"], c["surface_container_high"], c["on_surface"],
             c["state_surface_hover"]);
}

QColor to_color(const QString& text) {
    // QColor::fromString does not read the rgba() form, so it is matched here: "rgba(25, 28, 32,
    // 97)" becomes red 25, green 28, blue 32, alpha 97. Only whole numbers match, so a fractional
    // alpha such as 0.5 falls through to fromString and gives an invalid colour.
    static const QRegularExpression rgba(
        QStringLiteral(R"(^\s*rgba\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\)\s*$)"));
    const QRegularExpressionMatch match = rgba.match(text);
    if (match.hasMatch())
        return QColor(match.captured(1).toInt(), match.captured(2).toInt(),
                      match.captured(3).toInt(), match.captured(4).toInt());
    return QColor::fromString(text);
}

ThemeSignal* theme_changed() {
    // Created on first use and owned by this function; callers connect to it and must not delete
    // it.
    static ThemeSignal notifier;
    return &notifier;
}

ThemeMode load_theme_preference() {
    const nlohmann::ordered_json stored = preferences::read();
    const auto it = stored.find(preferences::THEME);
    // The type is checked before get<std::string>(), which throws on a number or any other
    // non-string value.
    if (it == stored.end() || !it->is_string())
        return ThemeMode::LIGHT;
    return theme_mode_from_value(QString::fromStdString(it->get<std::string>()))
        .value_or(ThemeMode::LIGHT);
}

void save_theme_preference(ThemeMode mode) {
    // Only stores the choice; the look changes when apply_theme is called.
    preferences::merge_write({{preferences::THEME, theme_mode_value(mode).toStdString()}});
}

bool system_prefers_dark() {
    // An installed probe answers alone, and D-Bus is not touched.
    if (probe_override())
        return probe_override()();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // Blocks without running the event loop. A timeout or an error such as a missing portal comes
    // back as a message of another type, which the next check turns into light.
    const QDBusMessage reply = bus.call(call, QDBus::Block, PORTAL_TIMEOUT_MS);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    bool ok = false;
    // The reply's argument is a variant that may hold another, so it is unwrapped before the
    // conversion to a number.
    const uint scheme = unwrap(reply.arguments().first()).toUInt(&ok);
    return ok && scheme == 1;
}

void set_system_dark_probe(std::function<bool()> probe) {
    probe_override() = std::move(probe);
}

// Answers without changing the theme in force. Only the system mode reaches the probe or D-Bus;
// the other two are settled by the switch.
bool resolve_is_dark(std::optional<ThemeMode> mode) {
    switch (mode ? *mode : load_theme_preference()) {
    case ThemeMode::DARK:
        return true;
    case ThemeMode::SYSTEM:
        return system_prefers_dark();
    case ThemeMode::LIGHT:
        break;
    }
    return false;
}

void apply_theme(QApplication* app, std::optional<ThemeMode> mode) {
    // Settled once and passed on, so the preference file is read at most once here and the stored
    // mode matches the resolved flag.
    const ThemeMode chosen = mode ? *mode : load_theme_preference();
    // Subscribes before asking for the present value, so a change that happens in between is still
    // signalled.
    if (chosen == ThemeMode::SYSTEM)
        PortalWatch::ensure_connected();
    const bool dark = resolve_is_dark(chosen);
    // Mode and application are stored before set_current runs, because it needs the application to
    // install the stylesheet and its listeners may already read the state.
    current().mode = chosen;
    current().app = app;
    QFont font(QStringLiteral("Roboto"));
    // Steers the fallback to another sans-serif family where Roboto is not installed.
    font.setStyleHint(QFont::SansSerif);
    // Same 14 pixels as the template's base rule, so text drawn with the application font matches
    // styled widgets.
    font.setPixelSize(14);
    // The application is used here without a null check, so callers must pass a live one; it must
    // also outlive later theme changes, since its pointer is kept.
    app->setFont(font);
    set_current(dark);
}

bool is_dark() {
    return current().is_dark;
}

// The reference points to one theme's fixed palette and does not follow a switch; call again after
// theme_changed() has signalled.
const QMap<QString, QString>& colors() {
    return colors_for(current().is_dark);
}

// Returns a copy, so a colour kept in a widget has to be fetched again after a theme change.
QColor color(const QString& key) {
    return parsed_colors(current().is_dark).value(key);
}

} // namespace theme

#include "theme.moc"
