#pragma once

#include <QColor>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QApplication;

// Design tokens (colour roles of both themes, radii, type scale, icons), the application
// stylesheet built from them, the saved theme choice and the process-wide change notifier.
namespace theme {

enum class ThemeMode { LIGHT, DARK, SYSTEM };

// "light", "dark", "system".
QString theme_mode_value(ThemeMode mode);
std::optional<ThemeMode> theme_mode_from_value(const QString& value);

// Light theme.
inline constexpr char PRIMARY[] = "#4F72FF";
inline constexpr char ON_PRIMARY[] = "#FFFFFF";
inline constexpr char PRIMARY_CONTAINER[] = "#E0EAFF";
inline constexpr char ON_PRIMARY_CONTAINER[] = "#1A2B6E";
inline constexpr char SECONDARY[] = "#5B5F78";
inline constexpr char ON_SECONDARY[] = "#FFFFFF";
inline constexpr char SECONDARY_CONTAINER[] = "#E2E6FA";
inline constexpr char ON_SECONDARY_CONTAINER[] = "#2B2F52";
inline constexpr char TERTIARY[] = "#1E6B3C";
inline constexpr char ON_TERTIARY[] = "#FFFFFF";
inline constexpr char TERTIARY_CONTAINER[] = "#B6EFCB";
inline constexpr char ON_TERTIARY_CONTAINER[] = "#002111";
inline constexpr char ERROR[] = "#B3261E";
inline constexpr char ON_ERROR[] = "#FFFFFF";
inline constexpr char ERROR_CONTAINER[] = "#F9DEDC";
inline constexpr char ON_ERROR_CONTAINER[] = "#410002";
inline constexpr char SURFACE[] = "#FAFCFF";
inline constexpr char ON_SURFACE[] = "#191C20";
inline constexpr char SURFACE_VARIANT[] = "#DDE3EA";
inline constexpr char ON_SURFACE_VARIANT[] = "#41484D";
inline constexpr char SURFACE_CONTAINER_LOWEST[] = "#FFFFFF";
inline constexpr char SURFACE_CONTAINER_LOW[] = "#F3F6FC";
inline constexpr char SURFACE_CONTAINER[] = "#EDF0F6";
inline constexpr char SURFACE_CONTAINER_HIGH[] = "#E7EBEF";
inline constexpr char SURFACE_CONTAINER_HIGHEST[] = "#E1E4EA";
inline constexpr char OUTLINE[] = "#72787E";
inline constexpr char OUTLINE_VARIANT[] = "#C1C7CE";
inline constexpr char BACKGROUND[] = "#FAFCFF";
inline constexpr char ON_BACKGROUND[] = "#191C20";
// State layers: rgba() with the alpha on the 0 to 255 scale (20 ~ 8 %, 31 ~ 12 %, 40 ~ 16 %).
inline constexpr char STATE_PRIMARY_HOVER[] = "rgba(79, 114, 255, 20)";
inline constexpr char STATE_PRIMARY_PRESSED[] = "rgba(79, 114, 255, 31)";
inline constexpr char STATE_PRIMARY_HOVER_ACTIVE[] = "rgba(79, 114, 255, 40)";
inline constexpr char STATE_SURFACE_HOVER[] = "rgba(25, 28, 32, 20)";
inline constexpr char STATE_SURFACE_PRESSED[] = "rgba(25, 28, 32, 31)";

// Dark theme.
inline constexpr char DARK_PRIMARY[] = "#9DBAFF";
inline constexpr char DARK_ON_PRIMARY[] = "#002783";
inline constexpr char DARK_PRIMARY_CONTAINER[] = "#1A3ECC";
inline constexpr char DARK_ON_PRIMARY_CONTAINER[] = "#DCE6FF";
inline constexpr char DARK_SECONDARY[] = "#C3C6DD";
inline constexpr char DARK_ON_SECONDARY[] = "#2D3150";
inline constexpr char DARK_SECONDARY_CONTAINER[] = "#434664";
inline constexpr char DARK_ON_SECONDARY_CONTAINER[] = "#DFE1F9";
inline constexpr char DARK_TERTIARY[] = "#9AD4AE";
inline constexpr char DARK_ON_TERTIARY[] = "#00391D";
inline constexpr char DARK_TERTIARY_CONTAINER[] = "#00522C";
inline constexpr char DARK_ON_TERTIARY_CONTAINER[] = "#B6EFCB";
inline constexpr char DARK_ERROR[] = "#FFB4AB";
inline constexpr char DARK_ON_ERROR[] = "#690005";
inline constexpr char DARK_ERROR_CONTAINER[] = "#93000A";
inline constexpr char DARK_ON_ERROR_CONTAINER[] = "#FFDAD6";
inline constexpr char DARK_SURFACE[] = "#111318";
inline constexpr char DARK_ON_SURFACE[] = "#E2E2E9";
inline constexpr char DARK_SURFACE_VARIANT[] = "#434750";
inline constexpr char DARK_ON_SURFACE_VARIANT[] = "#C4C6D0";
inline constexpr char DARK_SURFACE_CONTAINER_LOW[] = "#191C20";
inline constexpr char DARK_SURFACE_CONTAINER[] = "#1D2024";
inline constexpr char DARK_SURFACE_CONTAINER_HIGH[] = "#282A2F";
inline constexpr char DARK_SURFACE_CONTAINER_HIGHEST[] = "#33353A";
inline constexpr char DARK_OUTLINE[] = "#8E9099";
inline constexpr char DARK_OUTLINE_VARIANT[] = "#434750";
inline constexpr char DARK_BACKGROUND[] = "#111318";
inline constexpr char DARK_ON_BACKGROUND[] = "#E2E2E9";
inline constexpr char DARK_STATE_PRIMARY_HOVER[] = "rgba(157, 186, 255, 20)";
inline constexpr char DARK_STATE_PRIMARY_PRESSED[] = "rgba(157, 186, 255, 31)";
inline constexpr char DARK_STATE_PRIMARY_HOVER_ACTIVE[] = "rgba(157, 186, 255, 40)";
inline constexpr char DARK_STATE_SURFACE_HOVER[] = "rgba(226, 226, 233, 20)";
inline constexpr char DARK_STATE_SURFACE_PRESSED[] = "rgba(226, 226, 233, 31)";
inline constexpr char DARK_PRIMARY_HOVER[] = "#B8CCFF";
inline constexpr char DARK_PRIMARY_PRESSED[] = "#CFDCFF";
inline constexpr char DARK_SECONDARY_CONTAINER_HOVER[] = "#4E5170";
inline constexpr char DARK_SECONDARY_CONTAINER_PRESSED[] = "#5A5D7C";
inline constexpr char DARK_DISABLED_FG[] = "rgba(226, 226, 233, 97)";
inline constexpr char DARK_HEADER_GRADIENT_TOP[] = "#1B2138";
inline constexpr char DARK_HEADER_GRADIENT_BOTTOM[] = "#111318";
inline constexpr char DARK_REVIEW_BG[] = "#4A2E00";
inline constexpr char DARK_REVIEW_FG[] = "#FFB86B";

// Corner radii, as stylesheet lengths.
inline constexpr char SHAPE_EXTRA_SMALL[] = "4px";
inline constexpr char SHAPE_SMALL[] = "8px";
inline constexpr char SHAPE_MEDIUM[] = "12px";
inline constexpr char SHAPE_LARGE[] = "16px";
inline constexpr char SHAPE_EXTRA_LARGE[] = "28px";
inline constexpr char SHAPE_FULL[] = "9999px";

// Type scale, pixel sizes.
inline constexpr int TS_HEADLINE_LARGE = 32;
inline constexpr int TS_HEADLINE_MEDIUM = 28;
inline constexpr int TS_HEADLINE_SMALL = 24;
inline constexpr int TS_TITLE_LARGE = 22;
inline constexpr int TS_TITLE_MEDIUM = 16;
inline constexpr int TS_TITLE_SMALL = 14;
inline constexpr int TS_BODY_LARGE = 16;
inline constexpr int TS_BODY_MEDIUM = 14;
inline constexpr int TS_BODY_SMALL = 12;
inline constexpr int TS_LABEL_LARGE = 14;
inline constexpr int TS_LABEL_MEDIUM = 12;
inline constexpr int TS_LABEL_SMALL = 11;

// Icon file names under the icon directory.
inline constexpr char CHECK_ICON[] = "check.svg";
inline constexpr char CHEVRON_UP_ICON[] = "chevron-up.svg";
inline constexpr char CHEVRON_DOWN_ICON[] = "chevron-down.svg";
inline constexpr char CHEVRON_UP_ICON_DARK[] = "chevron-up-dark.svg";
inline constexpr char CHEVRON_DOWN_ICON_DARK[] = "chevron-down-dark.svg";
inline constexpr char APP_ICON[] = "app_icon.png";

// assets/icons beside the executable when installed, else in the source tree; an absolute
// path with forward slashes, as stylesheet image URLs need.
QString icons_directory();
QString icon_path(const QString& name);

// The application stylesheets, one template filled with either theme's constants.
extern const QString GLOBAL_QSS;
extern const QString DARK_GLOBAL_QSS;

// Role key -> colour text; the same 35 keys in both themes. Built once, shared by reference.
const QMap<QString, QString>& colors_for(bool is_dark);
// The stylesheet of the pop-up menus the views open (row and card menus, account menu).
QString menu_style(const QMap<QString, QString>& c);
// A palette text ("#RRGGBB" or "rgba(r, g, b, a)" with a on 0..255) as a colour.
QColor to_color(const QString& text);

// Emits `changed(is_dark)` whenever a theme is applied.
class ThemeSignal final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemeSignal)

public:
    ThemeSignal() = default;

signals:
    void changed(bool is_dark);
};

ThemeSignal* theme_changed();

// The saved "theme" member; light when it is absent or not one of the three values.
ThemeMode load_theme_preference();
void save_theme_preference(ThemeMode mode);
// Dark flag for `mode`; without one, for the saved preference (read on every call). Reads a
// file and may ask the desktop over D-Bus: for applying a choice, never for painting.
bool resolve_is_dark(std::optional<ThemeMode> mode = std::nullopt);
// Whether the desktop prefers a dark appearance (XDG portal); false on any failure.
bool system_prefers_dark();
// Replaces the operating-system probe; an empty function restores it. For tests.
void set_system_dark_probe(std::function<bool()> probe);

// Sets the stylesheet and font for `mode` (or the saved one), makes it the theme in force and
// notifies; does not save. In the system mode the desktop is asked once here, and later
// changes of its appearance that the portal signals re-apply the theme.
void apply_theme(QApplication* app, std::optional<ThemeMode> mode = std::nullopt);

// The theme in force: light until the first apply_theme. Free to call from paint code and
// from constructors of many-of-a-kind widgets: no file is read and nothing asks D-Bus.
bool is_dark();
const QMap<QString, QString>& colors();
// A role of the theme in force as a colour, parsed once per theme; invalid for unknown keys.
QColor color(const QString& key);

} // namespace theme
