/*
 * Builds the main window's title bar out of small widgets that turn mouse and key presses into
 * signals. AppBar applies close, minimize, zoom and move straight to window(), and passes the
 * other requests on as its own signals. Its constructor creates the children first, because
 * restyle and retranslate_ui reach through their pointers, and then ties both methods to the theme
 * and locale signals so they run again on a change. The drawer flag and the count of waiting
 * writes are stored first and then shown by rerunning retranslate_ui.
 */
#include "views/app_bar.h"

#include "services/locale_service.h"
#include "strings.h"
#include "views/components.h"
#include "views/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QWindow>

namespace {

constexpr int BAR_HEIGHT = 64;
constexpr int LOGO_SIZE = 26;
// Points, corner radius and pen width are all given in these grid units and multiplied by one
// scale factor, so the mark keeps its proportions at other sizes.
constexpr qreal LOGO_GRID = 28.0;
// Dynamic property in which a light keeps its glyph while its visible text is empty.
constexpr char GLYPH_PROPERTY[] = "glyph";

// Zig-zag of the brand mark on its 28-unit grid.
constexpr QPointF LOGO_POINTS[] = {{5.5, 20},  {9.5, 12},  {12.5, 16},
                                   {15.5, 10}, {19.5, 20}, {22.5, 14}};

// Return, Enter or Space: the keys that press a button.
bool is_press_key(const QKeyEvent* event) {
    // Qt reports the main Return key and the keypad's Enter as different codes, so both are
    // tested.
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
           event->key() == Qt::Key_Space;
}

} // namespace

LogoWidget::LogoWidget(int size, QWidget* parent) : QWidget(parent) {
    // The fixed square lets paintEvent take width() alone as the side.
    setFixedSize(size, size);
}

void LogoWidget::paintEvent(QPaintEvent*) {
    const qreal s = width();
    // Pixels per grid unit: at the bar's LOGO_SIZE of 26 this is 26 / 28, about 0.93, which makes
    // the corner radius about 7.4 px and the zig-zag about 2 px thick.
    const qreal k = s / LOGO_GRID;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#4F72FF")));
    painter.drawRoundedRect(QRectF(0, 0, s, s), 8 * k, 8 * k);

    QPen pen(QColor(QStringLiteral("#FFFFFF")), 2.2 * k, Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPolygonF line;
    for (const QPointF& point : LOGO_POINTS)
        line << point * k;
    painter.drawPolyline(line);
}

WindowControls::WindowControls(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WindowControls"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_close = make_light(QStringLiteral("#FF5F57"), QStringLiteral("\u00D7"));
    m_minimize = make_light(QStringLiteral("#FEBC2E"), QStringLiteral("\u2013"));
    m_zoom = make_light(QStringLiteral("#28C840"), QStringLiteral("+"));
    for (QToolButton* light : {m_close, m_minimize, m_zoom})
        layout->addWidget(light);
    connect(m_close, &QToolButton::clicked, this, &WindowControls::close_clicked);
    connect(m_minimize, &QToolButton::clicked, this, &WindowControls::minimize_clicked);
    connect(m_zoom, &QToolButton::clicked, this, &WindowControls::zoom_clicked);
    // Loops over all three pointers, so it can run only once every light has been made.
    set_glyphs_visible(false);
}

// Makes one round light. The glyph goes into a property rather than the text, so
// set_glyphs_visible can clear the text and later restore it. The radius is an integer division: a
// DIAMETER of 13 gives 6 px. Keyboard focus shows as a border in the palette's text colour.
QToolButton* WindowControls::make_light(const QString& color, const QString& glyph) {
    auto* light = new QToolButton(this);
    light->setFixedSize(DIAMETER, DIAMETER);
    light->setCursor(Qt::PointingHandCursor);
    light->setProperty(GLYPH_PROPERTY, glyph);
    light->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none;"
                                        " border-radius: %2px; color: rgba(0, 0, 0, 0.55);"
                                        " font-size: 10px; font-weight: 700;"
                                        " padding: 0px 0px 1px 0px; }"
                                        "QToolButton:focus { border: 2px solid palette(text); }")
                             .arg(color)
                             .arg(DIAMETER / 2));
    return light;
}

// The lights have a fixed size, so swapping their text never shifts the row.
void WindowControls::set_glyphs_visible(bool visible) {
    for (QToolButton* light : {m_close, m_minimize, m_zoom})
        light->setText(visible ? light->property(GLYPH_PROPERTY).toString() : QString());
}

// Handled on the group and not on each light: Qt sends a parent no leave event when the pointer
// moves onto its child, so all the glyphs stay visible while the pointer crosses from light to
// light.
void WindowControls::enterEvent(QEnterEvent* event) {
    set_glyphs_visible(true);
    QWidget::enterEvent(event);
}

void WindowControls::leaveEvent(QEvent* event) {
    set_glyphs_visible(false);
    QWidget::leaveEvent(event);
}

// A plain widget made to act as a button, so the role, cursor and focus policy that a real button
// would bring are set by hand. The logo and the label do not handle mouse presses, which therefore
// travel up to this widget and make the whole area one target.
BrandButton::BrandButton(QWidget* parent) : QWidget(parent) {
    set_accessible_role(this, QAccessible::Button);
    setCursor(Qt::PointingHandCursor);
    // Tab can focus the widget but a click does not, so clicking the brand leaves no focus ring
    // behind.
    setFocusPolicy(Qt::TabFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new LogoWidget(LOGO_SIZE, this));
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("AppBarTitle"));
    QFont font = m_title->font();
    font.setPixelSize(theme::TS_TITLE_LARGE);
    font.setBold(true);
    m_title->setFont(font);
    layout->addWidget(m_title);
}

// Acts on the press, not on the release. A left press is accepted here and goes no further; if it
// reached AppBar it would start a window move. Qt's default double click handler calls this method
// too, so a double click on the brand emits clicked again and does not zoom the window.
void BrandButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    emit clicked();
    event->accept();
}

void BrandButton::keyPressEvent(QKeyEvent* event) {
    if (!is_press_key(event)) {
        // The base class ignores the key, which lets the parent widgets have it.
        QWidget::keyPressEvent(event);
        return;
    }
    emit clicked();
    event->accept();
}

// Paints nothing but the focus ring, since the logo and title are children that paint themselves.
// The base focus handlers schedule a repaint, so the ring comes and goes without further code.
void BrandButton::paintEvent(QPaintEvent* /*event*/) {
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::color(QStringLiteral("primary")), 2));
    // A 2 px pen is centred on its path, so insetting by 1 px keeps the whole stroke inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

SearchTriggerField::SearchTriggerField(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("AppBarSearch"));
    // Keeps the look, placeholder and focus handling of a line edit while typed text changes
    // nothing.
    setReadOnly(true);
    setCursor(Qt::PointingHandCursor);
}

// A left press is kept from QLineEdit, so it neither places a cursor nor starts a selection; other
// buttons keep their usual behaviour.
void SearchTriggerField::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLineEdit::mousePressEvent(event);
        return;
    }
    emit activated();
    event->accept();
}

AppBar::AppBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AppBar"));
    // Without this attribute a QWidget subclass does not paint the background and border that the
    // #AppBar rule in restyle gives it.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(BAR_HEIGHT);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 8, 0);
    layout->setSpacing(4);

    m_controls = new WindowControls(this);
    layout->addWidget(m_controls);
    layout->addSpacing(8);

    m_drawer_toggle = new QToolButton(this);
    m_drawer_toggle->setObjectName(QStringLiteral("DrawerToggle"));
    m_drawer_toggle->setFixedSize(48, 48);
    m_drawer_toggle->setText(QStringLiteral("\u2630"));
    layout->addWidget(m_drawer_toggle);

    m_brand = new BrandButton(this);
    layout->addWidget(m_brand);
    // This stretch and the equal one after the search field share the spare width, which places
    // the field in the middle of the room between the brand and the right-hand items, not in the
    // middle of the bar.
    layout->addStretch(1);

    m_search = new SearchTriggerField(this);
    m_search->setFixedHeight(52);
    m_search->setMinimumWidth(400);
    m_search->setMaximumWidth(820);
    m_search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(m_search);
    layout->addStretch(1);

    m_offline = new QLabel(this);
    m_offline->setObjectName(QStringLiteral("OfflineIndicator"));
    // An explicitly hidden child stays hidden when the window is first shown, so the label waits
    // for set_offline. The update button below waits for set_update_available in the same way.
    m_offline->hide();
    layout->addWidget(m_offline);
    layout->addSpacing(4);

    m_update_indicator = new QToolButton(this);
    m_update_indicator->setObjectName(QStringLiteral("UpdateIndicatorButton"));
    m_update_indicator->setFixedSize(36, 36);
    m_update_indicator->setText(QStringLiteral("\u2B06"));
    m_update_indicator->hide();
    layout->addWidget(m_update_indicator);
    layout->addSpacing(4);

    m_settings = new QToolButton(this);
    m_settings->setObjectName(QStringLiteral("SettingsButton"));
    m_settings->setFixedSize(56, 56);
    m_settings->setText(QStringLiteral("\u2699"));
    layout->addWidget(m_settings);

    m_avatar = new QToolButton(this);
    m_avatar->setObjectName(QStringLiteral("AvatarLabel"));
    m_avatar->setFixedSize(36, 36);
    m_avatar->setText(QStringLiteral("A"));
    QFont avatar_font = m_avatar->font();
    avatar_font.setPixelSize(14);
    avatar_font.setWeight(QFont::Medium);
    m_avatar->setFont(avatar_font);
    layout->addWidget(m_avatar);
    layout->addSpacing(4);

    for (QToolButton* button : {m_drawer_toggle, m_update_indicator, m_settings, m_avatar})
        button->setCursor(Qt::PointingHandCursor);

    // window() is looked up at the click, not now, because the bar may not yet sit in its final
    // window while it is being built.
    connect(m_controls, &WindowControls::close_clicked, this, [this] { window()->close(); });
    connect(m_controls, &WindowControls::minimize_clicked, this,
            [this] { window()->showMinimized(); });
    connect(m_controls, &WindowControls::zoom_clicked, this, &AppBar::toggle_zoom);
    // The flag is flipped before the signal goes out, so a listener that asks is_drawer_open gets
    // the new state.
    connect(m_drawer_toggle, &QToolButton::clicked, this, [this] {
        set_drawer_open(!m_drawer_open);
        emit drawer_toggled();
    });
    connect(m_brand, &BrandButton::clicked, this, &AppBar::home_requested);
    connect(m_search, &SearchTriggerField::activated, this, &AppBar::spotlight_requested);
    connect(m_update_indicator, &QToolButton::clicked, this, &AppBar::update_button_clicked);
    connect(m_settings, &QToolButton::clicked, this, &AppBar::settings_requested);
    connect(m_avatar, &QToolButton::clicked, this, &AppBar::show_account_menu);

    // The first run is made by hand, since the signals connected below report later changes only.
    restyle(theme::is_dark());
    retranslate_ui();
    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this, &AppBar::restyle);
    connect(locale_service::locale_changed(), &locale_service::LocaleSignal::changed, this,
            &AppBar::retranslate_ui);
}

void SearchTriggerField::keyPressEvent(QKeyEvent* event) {
    if (!is_press_key(event)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    emit activated();
    event->accept();
}

// Emits nothing, so a handler of drawer_toggled can call it without causing a loop.
void AppBar::set_drawer_open(bool open) {
    m_drawer_open = open;
    retranslate_ui();
}

void AppBar::set_update_available(bool available) {
    m_update_indicator->setVisible(available);
}

void AppBar::set_offline(bool offline, int waiting) {
    // Stored before retranslate_ui, which puts the number into the label. The text is refreshed
    // even while the label is hidden, so it also follows a later language change.
    m_waiting = waiting;
    m_offline->setVisible(offline);
    retranslate_ui();
}

void AppBar::restyle(bool is_dark) {
    // Kept for show_account_menu, which styles its menu on each click.
    m_is_dark = is_dark;
    const auto c = theme::colors_for(is_dark);
    // The rules find the children by object name, so a name changed in the constructor must change
    // here too. Radii are half the fixed sizes set there: 24 for the 48 px drawer button, 26 for
    // the 52 px field, 28 for the 56 px settings button. When focused, the search field gains a 2
    // px border and drops its side padding from 24 to 22 px, so its text stays put. The first arg
    // call fills %1 to %9 in one pass and leaves %10, which the second call fills.
    setStyleSheet(
        QStringLiteral(
            "#AppBar { background: %1; border-bottom: 1px solid %2; }"
            "#DrawerToggle { background: transparent; color: %3; border: none;"
            " border-radius: 24px; font-size: 18px; }"
            "#DrawerToggle:hover { background: %4; }"
            "#DrawerToggle:pressed { background: %5; }"
            "#DrawerToggle:focus, #SettingsButton:focus, #UpdateIndicatorButton:focus"
            " { border: 2px solid %8; }"
            "#AvatarLabel:focus { border: 2px solid %6; }"
            "#AppBarTitle { color: %6; background: transparent; }"
            "#AppBarSearch { background: %7; border: none; border-radius: 26px;"
            " padding: 0px 24px; color: %6; font-size: 17px; }"
            "#AppBarSearch:focus { border: 2px solid %8; padding: 0px 22px; }"
            "#UpdateIndicatorButton { background: %9; color: %8; border: none;"
            " border-radius: 18px; font-size: 15px; font-weight: 700; }"
            "#UpdateIndicatorButton:hover { background: %4; }"
            "#UpdateIndicatorButton:pressed { background: %5; }"
            "#SettingsButton { background: transparent; color: %3; border: none;"
            " border-radius: 28px; font-size: 28px; }"
            "#SettingsButton:hover { background: %4; }"
            "#SettingsButton:pressed { background: %5; }"
            "#AvatarLabel { background: %8; color: %10; border: none; border-radius: 18px;"
            " font-size: 14px; font-weight: 500; }"
            "#OfflineIndicator { background: %7; color: %3; border-radius: 14px;"
            " padding: 4px 12px; font-size: 13px; }")
            .arg(c["surface_container_low"], c["outline_variant"], c["on_surface_variant"],
                 c["state_surface_hover"], c["state_surface_pressed"], c["on_surface"],
                 c["surface_container"], c["primary"], c["primary_container"])
            .arg(c["on_primary"]));
}

// Order matters: several accessible names are read back from a placeholder, title or tooltip set
// just before, and the closing loop copies accessible names into tooltips. The update button is
// left out of that loop because its name comes from its tooltip.
void AppBar::retranslate_ui() {
    m_brand->title_label()->setText(locale_service::tr(strings::APP_WINDOW_TITLE));
    m_search->setPlaceholderText(locale_service::tr(strings::SEARCH_PLACEHOLDER));
    m_search->setAccessibleName(m_search->placeholderText());
    m_update_indicator->setToolTip(locale_service::tr(strings::APP_BAR_UPDATE_TOOLTIP));
    const QString offline = locale_service::tr(
        strings::APP_BAR_OFFLINE, {{QStringLiteral("count"), QString::number(m_waiting)}});
    m_offline->setText(offline);
    m_offline->setAccessibleName(offline);
    m_brand->setAccessibleName(m_brand->title_label()->text());
    // The name states what a click will do, so an open drawer is announced with the "hide" text.
    m_drawer_toggle->setAccessibleName(
        locale_service::tr(m_drawer_open ? strings::A11Y_HIDE_TOPICS : strings::A11Y_SHOW_TOPICS));
    m_settings->setAccessibleName(locale_service::tr(strings::SETTINGS_DIALOG_TITLE));
    m_avatar->setAccessibleName(locale_service::tr(strings::A11Y_ACCOUNT));
    m_update_indicator->setAccessibleName(m_update_indicator->toolTip());
    m_controls->close_button()->setAccessibleName(locale_service::tr(strings::DIALOG_BTN_CLOSE));
    m_controls->minimize_button()->setAccessibleName(
        locale_service::tr(strings::A11Y_MINIMISE_WINDOW));
    m_controls->zoom_button()->setAccessibleName(locale_service::tr(strings::A11Y_MAXIMISE_WINDOW));
    for (QToolButton* button : {m_drawer_toggle, m_settings, m_avatar, m_controls->close_button(),
                                m_controls->minimize_button(), m_controls->zoom_button()})
        button->setToolTip(button->accessibleName());
}

// Shared by the zoom light and a double click on the bar.
void AppBar::toggle_zoom() {
    QWidget* top = window();
    if (top->isMaximized())
        top->showNormal();
    else
        top->showMaximized();
}

// Receives presses on the bare bar and on children that do not handle them, such as the offline
// label. The window system takes over the drag, so no move handler is needed. windowHandle() is
// null until the native window exists, and the press then takes the default path.
void AppBar::mousePressEvent(QMouseEvent* event) {
    QWindow* handle = window()->windowHandle();
    if (event->button() != Qt::LeftButton || !handle) {
        QWidget::mousePressEvent(event);
        return;
    }
    handle->startSystemMove();
    event->accept();
}

// Replaces the default handler, which would call mousePressEvent and start another move.
void AppBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    toggle_zoom();
    event->accept();
}

void AppBar::show_account_menu() {
    // Built anew on every click so its entries are in the current language and theme. The
    // chosen entry is reported after the menu has closed, so a handler that opens a modal
    // dialog does not run inside the menu's own event loop.
    QMenu menu(this);
    menu.setStyleSheet(theme::menu_style(theme::colors_for(m_is_dark)));
    QAction* tips = menu.addAction(locale_service::tr(strings::MENU_TIPS));
    QAction* sign_out = menu.addAction(locale_service::tr(strings::MENU_SIGN_OUT));
    // Opens at the avatar's lower left corner and blocks until the menu closes. Dismissing it
    // returns null, which matches neither entry, so nothing is emitted. The menu owns both actions
    // and lives until the function returns, which keeps the pointers valid for the comparison.
    const QAction* chosen = menu.exec(m_avatar->mapToGlobal(QPoint(0, m_avatar->height())));
    if (chosen == tips)
        emit tips_requested();
    else if (chosen == sign_out)
        emit sign_out_requested();
}
