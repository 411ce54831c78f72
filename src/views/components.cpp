/*
 * Builds the app's small themed widgets (labels, chips, badges, buttons, a spinner, error
 * messages) and the accessibility glue for widgets that paint themselves. Colours come from theme
 * palettes by key: a themed widget styles itself once in its constructor, then again whenever the
 * theme signal arrives, while chips that show translated words also refresh on the locale signal.
 * Buttons share one chain, from restyle through the concrete class's style_sheet to after_restyle,
 * so a concrete constructor must start it. Accessibility rests on a role stored as a property on
 * the widget, which one process-wide factory reads when Qt asks for an interface. Error widgets
 * set their text and become visible before they announce themselves.
 */
#include "views/components.h"

#include "services/locale_service.h"
#include "strings.h"
#include "views/theme.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

// The pill and icon stylesheets use a 20px radius, half of this height; change them together or
// the ends stop being round.
constexpr int BUTTON_HEIGHT = 40;
constexpr int SPINNER_STROKE = 2;
constexpr int SPINNER_SPAN_DEGREES = 300;
constexpr int SPINNER_TURN_MS = 800;
// Serves as the toast's gap to the parent's bottom edge, its least gap to each side, and the extra
// room added to its natural size.
constexpr int TOAST_MARGIN = 24;
constexpr int TOAST_SLIDE = 16;

// Holds palette and translation keys rather than resolved values, so the same row serves both
// themes and every language.
struct ChipVariant {
    const char* background;
    const char* text;
    const char* outline; // nullptr: the border takes the background colour
    const char* label_key;
};

// Built on the first call and shared by all chips afterwards. Its keys are the complete set of
// names set_variant accepts.
const QMap<QString, ChipVariant>& chip_variants() {
    static const QMap<QString, ChipVariant> variants = {
        {QStringLiteral("to-do"),
         {"surface_container_highest", "on_surface_variant", "outline_variant",
          strings::ITEM_STATUS_TODO}},
        {QStringLiteral("in-progress"),
         {"primary_container", "on_primary_container", nullptr, strings::FILTER_IN_PROGRESS}},
        {QStringLiteral("done"),
         {"tertiary_container", "on_tertiary_container", nullptr, strings::ITEM_STATUS_DONE}},
    };
    return variants;
}

// The condition tests whether a mode was given, not its value: false still selects
// colors_for(false), and only an absent mode falls back to theme::colors().
const QMap<QString, QString>& palette_for(std::optional<bool> is_dark) {
    return is_dark ? theme::colors_for(*is_dark) : theme::colors();
}

// Python-style floor division, so a spinner larger than its button is still centred.
int floor_div(int a, int b) {
    // For example, an 18px spinner in a 15px space gives -3 / 2: the floor is -2, where plain
    // integer division would give -1.
    return static_cast<int>(std::floor(double(a) / b));
}

// The application stylesheet sets 14 px on every widget, which beats setFont; a widget's own
// stylesheet has to restate its size and weight.
QString font_rule(int pixel_size) {
    return QStringLiteral("font-size: %1px; font-weight: 500;").arg(pixel_size);
}

// The setFont counterpart of font_rule: same pixel size, medium weight, with the family and other
// traits kept from the base font.
QFont medium_font(const QFont& base, int pixel_size) {
    QFont font = base;
    font.setPixelSize(pixel_size);
    font.setWeight(QFont::Medium);
    return font;
}

// The widget is the connection's context object, so Qt drops the connection when the widget is
// destroyed and the slot may capture it by raw pointer.
template <typename Widget, typename Slot>
void on_theme_changed(Widget* widget, Slot slot) {
    QObject::connect(theme::theme_changed(), &theme::ThemeSignal::changed, widget, slot);
}

template <typename Widget, typename Slot>
void on_locale_changed(Widget* widget, Slot slot) {
    QObject::connect(locale_service::locale_changed(), &locale_service::LocaleSignal::changed,
                     widget, slot);
}

} // namespace

// ElidedLabel

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    // Names and titles are the user's text: a tag in them is text, never markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setText(text);
}

// Hides QLabel::setText, which is not virtual. A call through a QLabel pointer would skip this
// method and leave m_full_text behind, to be shown again at the next resize.
void ElidedLabel::setText(const QString& text) {
    m_full_text = text;
    // Assistive tools read the whole text, not what fits.
    setAccessibleName(text);
    refresh();
}

QSize ElidedLabel::minimumSizeHint() const {
    // A minimum width of 0 lets a layout squeeze the label below its text width; with QLabel's own
    // hint it would hold its space instead of eliding.
    return {0, fontMetrics().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refresh();
}

// Elides from the stored full text, never from what is displayed, so widening the label brings
// hidden letters back. A width of zero or less leaves no room to measure against, and the full
// text is set. The qualified call reaches the base class; the unqualified one would recurse.
void ElidedLabel::refresh() {
    const int available = width();
    QLabel::setText(available <= 0
                        ? m_full_text
                        : fontMetrics().elidedText(m_full_text, Qt::ElideRight, available));
}

// LinearProgressBar

LinearProgressBar::LinearProgressBar(QWidget* parent) : QProgressBar(parent) {
    setFixedHeight(4);
    setTextVisible(false);
    // The range must not be 0..0, which Qt shows as a busy indicator rather than an empty bar.
    setRange(0, 1);
    setValue(0);
    restyle();
    on_theme_changed(this, [this](bool is_dark) { restyle(is_dark); });
}

void LinearProgressBar::restyle(std::optional<bool> is_dark) {
    const auto c = palette_for(is_dark);
    setStyleSheet(QStringLiteral("QProgressBar { background-color: %1; border: none; "
                                 "border-radius: 2px; }"
                                 "QProgressBar::chunk { background-color: %2; "
                                 "border-radius: 2px; }")
                      .arg(c["surface_container_highest"], c["primary"]));
}

// StatusChip

StatusChip::StatusChip(const QString& variant, QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setFont(medium_font(font(), theme::TS_LABEL_MEDIUM));
    // Sets m_variant before the signals are connected, because both slots apply it again. An
    // unknown name throws out of the constructor.
    set_variant(variant);
    on_theme_changed(this, [this](bool is_dark) { apply(m_variant, is_dark); });
    on_locale_changed(this, [this] { apply(m_variant, theme::is_dark()); });
}

void StatusChip::set_variant(const QString& variant) {
    // The check has to come before apply: looking up an unknown key in the const map yields an
    // entry of null pointers, which apply would then use as palette keys.
    if (!chip_variants().contains(variant))
        throw std::invalid_argument(
            QStringLiteral("Unknown StatusChip variant: '%1'").arg(variant).toStdString());
    apply(variant, theme::is_dark());
}

// Sets text and colours together, so theme and locale changes can share it. It expects a name
// already checked by set_variant.
void StatusChip::apply(const QString& variant, bool is_dark) {
    // Indexing a const QMap returns a copy; binding it to a const reference keeps that copy alive
    // to the end of the method.
    const ChipVariant& v = chip_variants()[variant];
    m_variant = variant;
    const auto c = theme::colors_for(is_dark);
    const QString background = c[v.background];
    setText(locale_service::tr(v.label_key));
    setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: %2; border-radius: %3; "
                                 "border: 1px solid %4; padding: 4px 12px; %5 }")
                      .arg(background, c[v.text], theme::SHAPE_SMALL,
                           v.outline ? c[v.outline] : background,
                           font_rule(theme::TS_LABEL_MEDIUM)));
}

// TimeChip

TimeChip::TimeChip(int minutes, QWidget* parent) : QLabel(parent), m_minutes(minutes) {
    setFont(medium_font(font(), theme::TS_LABEL_MEDIUM));
    retranslate_ui();
    restyle();
    on_theme_changed(this, [this](bool is_dark) { restyle(is_dark); });
    on_locale_changed(this, [this] { retranslate_ui(); });
}

void TimeChip::set_minutes(int minutes) {
    m_minutes = minutes;
    retranslate_ui();
}

void TimeChip::retranslate_ui() {
    // The stopwatch glyph and a space, then the number, then the translated suffix, which has to
    // bring its own leading space if one is wanted.
    setText(QStringLiteral("\u23F1 ") + QString::number(m_minutes) +
            locale_service::tr(strings::DIALOG_ADD_ITEM_TIME_SUFFIX));
}

void TimeChip::restyle(std::optional<bool> is_dark) {
    const auto c = palette_for(is_dark);
    setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %2; border-radius: %3; "
                                 "padding: 4px 12px; background: transparent; %4 }")
                      .arg(c["on_surface_variant"], c["outline_variant"], theme::SHAPE_SMALL,
                           font_rule(theme::TS_LABEL_MEDIUM)));
}

// CountBadge

CountBadge::CountBadge(int count, QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setFont(medium_font(font(), theme::TS_LABEL_SMALL));
    set_count(count);
    restyle();
    on_theme_changed(this, [this](bool is_dark) { restyle(is_dark); });
}

void CountBadge::set_count(int count) {
    m_count = count;
    setText(QString::number(count));
    // Zero and negative counts take the circle too. The fixed size pins both minimum and maximum,
    // so the other branch has to lift the maximum width again; otherwise a badge going from 9 to
    // 10 would stay 16px wide.
    if (count <= 9) {
        setFixedSize(16, 16);
    } else {
        setMinimumSize(22, 16);
        setMaximumSize(QWIDGETSIZE_MAX, 16);
    }
}

void CountBadge::restyle(std::optional<bool> is_dark) {
    const auto c = palette_for(is_dark);
    setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; color: %2; border-radius: 8px; %3 }")
            .arg(c["error"], c["on_error"], font_rule(theme::TS_LABEL_SMALL)));
}

// NotificationDot

NotificationDot::NotificationDot(QWidget* parent) : QLabel(parent) {
    setFixedSize(6, 6);
    restyle();
    on_theme_changed(this, [this](bool is_dark) { restyle(is_dark); });
}

void NotificationDot::restyle(std::optional<bool> is_dark) {
    setStyleSheet(QStringLiteral("QLabel { background-color: %1; border-radius: 3px; }")
                      .arg(palette_for(is_dark)["error"]));
}

// ButtonSpinner

ButtonSpinner::ButtonSpinner(int diameter, QWidget* parent)
    : QWidget(parent), m_animation(new QPropertyAnimation(this, "angle", this)) {
    // The animation drives the "angle" property by name, so each step arrives through set_angle. 0
    // and 360 degrees look alike, which makes the endless loop seamless.
    setFixedSize(diameter, diameter);
    // Clicks pass to the button underneath instead of stopping at this child widget.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(360.0);
    m_animation->setDuration(SPINNER_TURN_MS);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    m_animation->setLoopCount(-1);
}

void ButtonSpinner::set_angle(qreal angle) {
    m_angle = angle;
    update();
}

void ButtonSpinner::set_color(const QString& color) {
    m_color = color;
    update();
}

// A stopped animation starts again from 0 degrees, while starting a running one changes nothing.
void ButtonSpinner::start() {
    m_animation->start();
}

void ButtonSpinner::stop() {
    m_animation->stop();
}

bool ButtonSpinner::is_running() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

// Draws a 300 degree arc that leaves a 60 degree gap. Angles are in sixteenths of a degree: at
// m_angle 0 the arc starts at 1440, twelve o'clock; at 90 it starts at 0, three o'clock, so a
// growing angle turns it clockwise.
void ButtonSpinner::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(theme::to_color(m_color), SPINNER_STROKE);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Half the pen lies outside the path it follows, so the arc is drawn 1px inside the widget;
    // otherwise its outer edge would be cut off.
    const qreal inset = SPINNER_STROKE / 2.0;
    const QRectF arc = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Qt counts counter-clockwise from three o'clock; a negative span runs clockwise.
    painter.drawArc(arc, qRound((90.0 - m_angle) * 16), -SPINNER_SPAN_DEGREES * 16);
}

// Md3Button

Md3Button::Md3Button(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFixedHeight(BUTTON_HEIGHT);
    setCursor(Qt::PointingHandCursor);
}

// Kept out of the Md3Button constructor because style_sheet is pure virtual there: the concrete
// class's override can be reached only once its own constructor runs.
void Md3Button::init_style() {
    restyle();
    on_theme_changed(this, [this](bool is_dark) { restyle(is_dark); });
}

// Both steps get the same palette copy, so the stylesheet and anything coloured outside it, such
// as a spinner, agree.
void Md3Button::restyle(std::optional<bool> is_dark) {
    const auto colors = palette_for(is_dark);
    setStyleSheet(style_sheet(colors));
    after_restyle(colors);
}

void Md3Button::after_restyle(const QMap<QString, QString>& /*colors*/) {}

// Md3LoadingButton

Md3LoadingButton::Md3LoadingButton(const QString& text, int spinner_diameter,
                                   QString idle_spinner_color_key, QWidget* parent)
    : Md3Button(text, parent), m_spinner(new ButtonSpinner(spinner_diameter, this)),
      m_idle_spinner_color_key(std::move(idle_spinner_color_key)) {
    // An explicitly hidden child stays hidden when its parent is shown, so the spinner waits for
    // set_loading.
    m_spinner->hide();
}

void Md3LoadingButton::set_loading(bool loading) {
    // More than a shortcut: a second set_loading(true) would save the already emptied label and
    // lose the real one.
    if (loading == m_loading)
        return;
    m_loading = loading;
    // Ending the loading state enables the button whatever it was before, so a caller that wants
    // it disabled must do that afterwards.
    setEnabled(!loading);
    if (loading) {
        m_saved_text = text();
        setText({});
        center_spinner();
        m_spinner->show();
        m_spinner->start();
    } else {
        m_spinner->stop();
        m_spinner->hide();
        // Restores the label saved at the start; text set while loading is overwritten here.
        setText(m_saved_text);
    }
    // Runs after m_loading has changed, because after_restyle chooses the spinner colour from it.
    restyle();
}

void Md3LoadingButton::resizeEvent(QResizeEvent* event) {
    Md3Button::resizeEvent(event);
    center_spinner();
}

void Md3LoadingButton::after_restyle(const QMap<QString, QString>& colors) {
    m_spinner->set_color(
        colors[m_loading ? QStringLiteral("disabled_fg") : m_idle_spinner_color_key]);
}

// Positions are relative to the button: an 18px spinner in a 100 by 40 button goes to (41, 11).
void Md3LoadingButton::center_spinner() {
    m_spinner->move(floor_div(width() - m_spinner->width(), 2),
                    floor_div(height() - m_spinner->height(), 2));
}

// The concrete buttons

namespace {

// `base` and `disabled` are whole declarations and must end with a semicolon, as the base is
// followed by more of them; `hover` and `pressed` are bare colours. Rule order matters: among
// equally specific rules the later one wins, so pressed overrides hover.
QString pill_style(const QString& base, const QString& hover, const QString& pressed,
                   const QString& disabled) {
    return QStringLiteral("QPushButton { %1 border-radius: 20px; font-size: 14px; "
                          "font-weight: 500; }"
                          "QPushButton:hover { background-color: %2; }"
                          "QPushButton:pressed { background-color: %3; }"
                          "QPushButton:disabled { %4 }")
        .arg(base, hover, pressed, disabled);
}

} // namespace

Md3FilledButton::Md3FilledButton(const QString& text, QWidget* parent)
    : Md3LoadingButton(text, 18, QStringLiteral("on_primary"), parent) {
    init_style();
}

QString Md3FilledButton::style_sheet(const QMap<QString, QString>& c) const {
    return pill_style(QStringLiteral("background-color: %1; color: %2; border: none; "
                                     "padding: 0px 24px;")
                          .arg(c["primary"], c["on_primary"]),
                      c["primary_hover"], c["primary_pressed"],
                      QStringLiteral("background-color: %1; color: %2;")
                          .arg(c["state_surface_pressed"], c["disabled_fg"]));
}

Md3TextButton::Md3TextButton(const QString& text, QWidget* parent)
    : Md3LoadingButton(text, 16, QStringLiteral("primary"), parent) {
    init_style();
}

// The disabled part changes only the text colour, leaving the transparent background of the base
// rule in place.
QString Md3TextButton::style_sheet(const QMap<QString, QString>& c) const {
    return pill_style(QStringLiteral("background-color: transparent; color: %1; border: none; "
                                     "padding: 0px 12px;")
                          .arg(c["primary"]),
                      c["state_primary_hover"], c["state_primary_pressed"],
                      QStringLiteral("color: %1;").arg(c["disabled_fg"]));
}

Md3FilledTonalButton::Md3FilledTonalButton(const QString& text, QWidget* parent)
    : Md3Button(text, parent) {
    init_style();
}

QString Md3FilledTonalButton::style_sheet(const QMap<QString, QString>& c) const {
    return pill_style(QStringLiteral("background-color: %1; color: %2; border: none; "
                                     "padding: 0px 24px;")
                          .arg(c["secondary_container"], c["on_secondary_container"]),
                      c["secondary_container_hover"], c["secondary_container_pressed"],
                      QStringLiteral("background-color: %1; color: %2;")
                          .arg(c["state_surface_pressed"], c["disabled_fg"]));
}

Md3OutlinedButton::Md3OutlinedButton(const QString& text, QWidget* parent)
    : Md3Button(text, parent) {
    init_style();
}

// The disabled part sets only the border's colour; its 1px solid shape still comes from the base
// rule, so the button keeps its size.
QString Md3OutlinedButton::style_sheet(const QMap<QString, QString>& c) const {
    return pill_style(QStringLiteral("background-color: transparent; color: %1; "
                                     "border: 1px solid %2; padding: 0px 24px;")
                          .arg(c["primary"], c["outline"]),
                      c["state_primary_hover"], c["state_primary_pressed"],
                      QStringLiteral("border-color: %1; color: %2;")
                          .arg(c["state_surface_pressed"], c["disabled_fg"]));
}

Md3IconButton::Md3IconButton(const QString& icon_text, QWidget* parent)
    : Md3Button(icon_text, parent) {
    // Replaces the base class's fixed height with a fixed square, which the 20px radius turns into
    // a circle.
    setFixedSize(BUTTON_HEIGHT, BUTTON_HEIGHT);
    init_style();
}

// Writes its own sheet because pill_style fixes the font at 14px, while the glyph needs 18px.
QString Md3IconButton::style_sheet(const QMap<QString, QString>& c) const {
    return QStringLiteral("QPushButton { background-color: transparent; color: %1; border: none; "
                          "border-radius: 20px; padding: 0px; font-size: 18px; }"
                          "QPushButton:hover { background-color: %2; }"
                          "QPushButton:pressed { background-color: %3; }")
        .arg(c["on_surface_variant"], c["state_surface_hover"], c["state_surface_pressed"]);
}

// Accessibility of painted widgets

namespace {

// Links set_accessible_role to the factory below. A dynamic property lets any widget carry a role
// without a common base class.
constexpr char ROLE_PROPERTY[] = "quillmark_accessible_role";

// One interface class for all painted roles; its methods branch on the role, which is fixed when
// the object is built.
class PaintedWidgetAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    PaintedWidgetAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role) {}

    // The values are read from the widget's properties on every query, so nothing here can go
    // stale. A widget without the property reads as unchecked or unselected.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (role() == QAccessible::CheckBox) {
            s.checkable = true;
            s.checked = widget()->property("checked").toBool();
        } else if (role() == QAccessible::ListItem) {
            s.selectable = true;
            s.selected = widget()->property("selected").toBool();
        }
        return s;
    }

    // Fills in only an empty name of an alert, taking the label's text. An accessible name set
    // explicitly wins, and an alert that is not a QLabel stays unnamed.
    QString text(QAccessible::Text t) const override {
        const QString text = QAccessibleWidget::text(t);
        if (t != QAccessible::Name || !text.isEmpty() || role() != QAccessible::AlertMessage)
            return text;
        const auto* label = qobject_cast<const QLabel*>(widget());
        return label != nullptr ? label->text() : text;
    }

    // The value interface is always inherited but offered only for progress bars. The cast must
    // happen before the pointer becomes void*, because the second base class lies at a different
    // address within the object.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface && role() == QAccessible::ProgressBar)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        switch (role()) {
        case QAccessible::CheckBox:
            names << toggleAction();
            break;
        case QAccessible::Button:
            names << pressAction();
            break;
        case QAccessible::ListItem:
            names << pressAction() << showMenuAction();
            break;
        default:
            break;
        }
        return names;
    }

    // Translates an action into a key press on the widget. The action must have a key and also be
    // offered for this role: toggle on a check box sends Space, but toggle on a list item goes to
    // the base class.
    void doAction(const QString& name) override {
        int key = 0;
        if (name == pressAction())
            key = Qt::Key_Return;
        else if (name == toggleAction())
            key = Qt::Key_Space;
        else if (name == showMenuAction())
            key = Qt::Key_Menu;
        if (key == 0 || !actionNames().contains(name)) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // Goes straight to the widget, whether or not it has focus. No release follows, so the
        // widget has to act on the press. Delivery is synchronous, so the event can live on the
        // stack.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(widget(), &press);
    }

    // Rounds to the nearest percent: 0.375 becomes 37.5 and is reported as 38. A missing property
    // counts as 0.
    QVariant currentValue() const override {
        return qRound(widget()->property("progress").toReal() * 100);
    }
    // The interface demands a setter, but progress is display only, so the request is ignored.
    void setCurrentValue(const QVariant& /*value*/) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

// Returning null tells Qt to go on looking elsewhere, so widgets without a stored role keep their
// usual interface. The widget type check is what makes the static_cast below valid.
QAccessibleInterface* painted_widget_accessible(const QString& /*class_name*/, QObject* object) {
    if (!object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(ROLE_PROPERTY);
    if (!role.isValid())
        return nullptr;
    return new PaintedWidgetAccessible(static_cast<QWidget*>(object),
                                       static_cast<QAccessible::Role>(role.toInt()));
}

} // namespace

void set_accessible_role(QWidget* widget, QAccessible::Role role) {
    // The static initialiser runs once per process, at the first call, so the factory is not
    // registered again for each widget.
    static const bool installed = [] {
        QAccessible::installFactory(painted_widget_accessible);
        return true;
    }();
    Q_UNUSED(installed)
    widget->setProperty(ROLE_PROPERTY, int(role));
}

// `changed` marks which states differ, not their new values; a tool then asks for the current
// state. Update the widget's property before calling this.
void announce_state(QWidget* widget, QAccessible::State changed) {
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

namespace {

// A function-local static is constructed on first use, so it does not depend on initialisation
// order between source files.
std::function<void(QWidget*)>& alert_observer() {
    static std::function<void(QWidget*)> observer;
    return observer;
}

} // namespace

void set_alert_observer(std::function<void(QWidget*)> observer) {
    alert_observer() = std::move(observer);
}

void announce_alert(QWidget* widget) {
    // Calling an empty std::function throws, hence the test. The observer runs first and does not
    // depend on an assistive tool being active.
    if (alert_observer())
        alert_observer()(widget);
    QAccessibleEvent alert(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

// ErrorLine

ErrorLine::ErrorLine(QWidget* parent) : QLabel(parent) {
    set_accessible_role(this, QAccessible::AlertMessage);
    setWordWrap(true);
    // An explicit hide also keeps the line hidden when the surrounding form is shown.
    hide();
}

void ErrorLine::show_message(const QString& message) {
    // The text goes in first and the announcement comes last, because the alert takes its name
    // from the text.
    setText(message);
    show();
    announce_alert(this);
}

// ErrorToast

ErrorToast::ErrorToast(const QString& message, QWidget* parent)
    : QLabel(message, parent), m_opacity(new QGraphicsOpacityEffect(this)),
      m_dismiss_timer(new QTimer(this)) {
    set_accessible_role(this, QAccessible::AlertMessage);
    setAccessibleName(message);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    QFont label_font = font();
    label_font.setPixelSize(theme::TS_LABEL_MEDIUM);
    setFont(label_font);
    const auto& c = theme::colors();
    // The many-string form of arg takes only strings, so the integer font size needs a call of its
    // own.
    setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: %2; border-radius: %3; "
                                 "padding: 12px 24px; font-size: %4px; }")
                      .arg(c["on_surface"], c["surface"], theme::SHAPE_MEDIUM)
                      .arg(theme::TS_LABEL_MEDIUM));

    // Without a parent there is nothing to measure against, and the toast keeps this fixed
    // rectangle.
    QRect target(0, 0, 200, 40);
    if (parent != nullptr) {
        // Called after the font and stylesheet are set, so the natural size includes the padding.
        adjustSize();
        const QSize natural = size();
        // With a natural width of 200, a 400px parent gives min(248, 352) = 248, while a 260px
        // parent limits it to 212 and the text wraps.
        const int w =
            std::min(natural.width() + 2 * TOAST_MARGIN, parent->width() - 2 * TOAST_MARGIN);
        resize(w, 0);
        // A narrow parent wraps the text onto more lines; the toast grows to hold them.
        const int h = std::max(natural.height(), heightForWidth(w)) + TOAST_MARGIN;
        // Centred, 24px above the bottom: a 248 by 64 toast in a 400 by 600 parent lands at (76,
        // 512). This is worked out once, so the toast does not follow a later resize of the
        // parent.
        target =
            QRect(floor_div(parent->width() - w, 2), parent->height() - h - TOAST_MARGIN, w, h);
    }

    // Transparent and already moved to the slide's starting point before show, so it neither
    // flashes nor jumps when the entrance begins.
    m_opacity->setOpacity(0.0);
    setGraphicsEffect(m_opacity);
    setGeometry(target.translated(0, TOAST_SLIDE));
    show();
    // Lifts the toast above siblings that would otherwise cover it.
    raise();
    announce_alert(this);

    auto* slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(280);
    slide->setStartValue(target.topLeft() + QPoint(0, TOAST_SLIDE));
    slide->setEndValue(target.topLeft());
    slide->setEasingCurve(QEasingCurve::OutCubic);
    auto* fade_in = new QPropertyAnimation(m_opacity, "opacity", this);
    fade_in->setDuration(200);
    fade_in->setStartValue(0.0);
    fade_in->setEndValue(1.0);
    fade_in->setEasingCurve(QEasingCurve::OutCubic);
    // Runs both animations together and takes ownership of them; the fade is complete at 200ms,
    // the slide at 280ms.
    auto* entrance = new QParallelAnimationGroup(this);
    entrance->addAnimation(slide);
    entrance->addAnimation(fade_in);
    entrance->start();

    // Single shot, so fade_out is not started again while the toast is fading. The 4000ms include
    // the entrance, which puts the end of the fade at about 4300ms.
    m_dismiss_timer->setSingleShot(true);
    connect(m_dismiss_timer, &QTimer::timeout, this, &ErrorToast::fade_out);
    m_dismiss_timer->start(VISIBLE_MS);
}

void ErrorToast::fade_out() {
    auto* fade = new QPropertyAnimation(m_opacity, "opacity", this);
    fade->setDuration(FADE_OUT_MS);
    // Starts from the current opacity, so a timer fired during the entrance, say at 0.6, fades
    // from there instead of jumping to full.
    fade->setStartValue(m_opacity->opacity());
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // The animation is a child of the toast, so deletion is deferred to the event loop rather than
    // destroying the sender inside its own signal.
    connect(fade, &QPropertyAnimation::finished, this, &QObject::deleteLater);
    fade->start();
}
