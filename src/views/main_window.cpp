/*
 * Builds the application's frameless main window and the two banners it can insert below the app
 * bar, and handles the window behaviour a native frame would otherwise give. Sidebar, app bar and
 * keyboard input mostly leave as signals that the window re-emits for others to act on. An
 * application-wide event filter turns mouse events near the window's edges into resize cursors and
 * system resizes. The update banner hands its slow work to a thread, which reports back through
 * signals. Banners and the shortcuts sheet are tracked by guarded pointers, where null means that
 * a new one may be created. Theme and locale signals restyle and retranslate the live widgets.
 */
#include "views/main_window.h"

#include "services/locale_service.h"
#include "strings.h"
#include "views/app_bar.h"
#include "views/components.h"
#include "views/spotlight_overlay.h"
#include "views/theme.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace {

// With the drawer open at 280 pixels, the minimum width still leaves 960 - 280 = 680 pixels for
// the content area.
constexpr QSize MINIMUM_SIZE(960, 640);
constexpr QSize INITIAL_SIZE(1280, 820);

} // namespace

const QMap<QString, QString> SETTINGS_DEEP_LINKS = {
    {QStringLiteral("macos"),
     QStringLiteral("x-apple.systempreferences:com.apple.preference.notifications")},
    {QStringLiteral("windows"), QStringLiteral("ms-settings:notifications")},
};

// The preprocessor picks the branch, so the answer is fixed for a build. The strings must match
// the keys of SETTINGS_DEEP_LINKS, since the notification banner looks its link up with them.
QString current_os_key() {
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_WIN)
    return QStringLiteral("windows");
#else
    // Any platform other than macOS and Windows lands here. The key has no entry in the map, so a
    // lookup gives an empty link.
    return QStringLiteral("linux");
#endif
}

namespace {

// One optional shared by the test setter and the banner constructor, created on first use. Empty
// means that the real update service is used.
std::optional<UpdateActions>& test_actions() {
    static std::optional<UpdateActions> actions;
    return actions;
}

} // namespace

// The worker keeps its own result and actions because run() uses them on another thread,
// independently of the banner's members.
UpdateApplyWorker::UpdateApplyWorker(const update_service::UpdateResult& result,
                                     UpdateActions actions, QObject* parent)
    : QThread(parent), m_result(result), m_actions(std::move(actions)) {}

// Executes on the worker thread and must not touch widgets; the outcome leaves only through the
// two signals. A download that yields no path short-circuits the condition, so apply is not called
// and control falls through to failed().
void UpdateApplyWorker::run() {
    try {
        const std::optional<QString> path = m_actions.download(m_result);
        if (path && m_actions.apply(*path)) {
            emit succeeded();
            return;
        }
    } catch (const std::exception&) {
        // Any failure ends on the download page.
    }
    emit failed();
}

void UpdateBanner::set_actions_for_tests(std::optional<UpdateActions> actions) {
    test_actions() = std::move(actions);
}

// The actions are copied when the banner is constructed, so replacing them later does not change a
// banner that already exists.
UpdateBanner::UpdateBanner(const update_service::UpdateResult& result, QWidget* parent)
    : QWidget(parent), m_result(result), m_actions(test_actions().value_or(UpdateActions{})) {
    setObjectName(QStringLiteral("UpdateBanner"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(36);
    // The banner's copy is what download receives later: it is marked available whatever the
    // caller passed, and the notes, which the banner does not show, are dropped.
    m_result.available = true;
    m_result.release_notes.clear();
    try {
        // Asked once and kept for the banner's life: it selects both the button's label and what a
        // click does. A failing check counts as "cannot", which leaves the download route.
        m_in_place = m_actions.can_apply_silently();
    } catch (const std::exception&) {
        m_in_place = false;
    }

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 8, 0);
    layout->setSpacing(8);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("UpdateBannerMessage"));
    layout->addWidget(m_message);
    layout->addStretch(1);
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("UpdateBannerAction"));
    m_dismiss = new QPushButton(this);
    m_dismiss->setObjectName(QStringLiteral("UpdateBannerDismiss"));
    for (QPushButton* button : {m_action, m_dismiss}) {
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button);
    }
    connect(m_action, &QPushButton::clicked, this, &UpdateBanner::on_action_clicked);
    // Only hides and announces; the owner decides what to forget. MainWindow clears its pointer on
    // this signal, so a later update can get a new banner.
    connect(m_dismiss, &QPushButton::clicked, this, [this] {
        hide();
        emit dismissed();
    });

    // The signals connected below report only later changes, so the current theme and language are
    // applied by hand first.
    restyle(theme::is_dark());
    retranslate_ui();
    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this, &UpdateBanner::restyle);
    connect(locale_service::locale_changed(), &locale_service::LocaleSignal::changed, this,
            &UpdateBanner::retranslate_ui);
}

QString UpdateBanner::action_text() const {
    return locale_service::tr(m_in_place ? strings::UPDATE_BANNER_UPDATE_RESTART
                                         : strings::UPDATE_BANNER_DOWNLOAD);
}

// Without in-place support the click just opens the download address. Otherwise it starts a worker
// and returns at once, leaving the UI responsive.
void UpdateBanner::on_action_clicked() {
    if (!m_in_place) {
        m_actions.open_download(m_result.download_url);
        return;
    }
    // The disabled button keeps a second click from starting another worker. It is enabled again
    // only after a failure, because success goes on to restart the application.
    m_action->setEnabled(false);
    m_action->setText(locale_service::tr(strings::UPDATE_BANNER_UPDATING));
    auto* worker = new UpdateApplyWorker(m_result, m_actions, this);
    // The guarded pointer becomes null once the worker is deleted. Until then retranslate_ui()
    // sees it and leaves the button's label alone.
    m_worker = worker;
    // With the banner as context object, the signal emitted on the worker thread is queued, and
    // restart runs on the banner's own thread.
    connect(worker, &UpdateApplyWorker::succeeded, this, [this] { m_actions.restart(); });
    connect(worker, &UpdateApplyWorker::failed, this, &UpdateBanner::on_apply_failed);
    // The worker object lives in the thread that created it, so its deletion is queued there after
    // run() has returned.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Falls back to the manual download and makes the button usable again. m_in_place is unchanged, so
// the label offers the in-place update once more and another click retries it.
void UpdateBanner::on_apply_failed() {
    m_actions.open_download(m_result.download_url);
    m_action->setEnabled(true);
    m_action->setText(action_text());
}

// The placeholders are filled from the theme's colours, %2 serving both the message and the
// dismiss button. The selectors use object names, so renaming a widget in the constructor means
// changing them here too.
void UpdateBanner::restyle(bool is_dark) {
    const auto c = theme::colors_for(is_dark);
    setStyleSheet(QStringLiteral("#UpdateBanner { background: %1; }"
                                 "#UpdateBannerMessage { color: %2; font-size: 13px;"
                                 " background: transparent; }"
                                 "#UpdateBannerAction { color: %3; font-weight: 500; border: none;"
                                 " background: transparent; }"
                                 "#UpdateBannerDismiss { color: %2; font-size: 16px; border: none;"
                                 " background: transparent; }")
                      .arg(c["primary_container"], c["on_primary_container"], c["primary"]));
}

void UpdateBanner::retranslate_ui() {
    m_message->setText(locale_service::tr(strings::UPDATE_BANNER_MSG,
                                          {{QStringLiteral("version"), m_result.version}}));
    m_dismiss->setText(locale_service::tr(strings::UPDATE_BANNER_DISMISS));
    // While an update runs the button keeps saying so.
    if (!m_worker)
        m_action->setText(action_text());
}

NotificationPermissionBanner::NotificationPermissionBanner(
    notification::NotificationAvailability reason, QWidget* parent, const QString& os_key)
    : QWidget(parent), m_reason(reason) {
    setObjectName(QStringLiteral("NotificationPermissionBanner"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(40);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 8, 0);
    layout->setSpacing(10);

    auto* icon = new QLabel(QStringLiteral("\u26A0"), this);
    icon->setObjectName(QStringLiteral("NotifBannerIcon"));
    layout->addWidget(icon);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("NotifBannerMessage"));
    m_message->setWordWrap(true);
    layout->addWidget(m_message, 1);

    // A missing dependency cannot be cured in the system settings, so no link is looked up and no
    // button is built. For other reasons value() returns an empty string when the key is unknown:
    // "linux" gives no button, "windows" gives one.
    if (reason != notification::NotificationAvailability::MISSING_DEPENDENCY)
        m_deep_link = SETTINGS_DEEP_LINKS.value(os_key);
    if (!m_deep_link.isEmpty()) {
        m_settings = new QPushButton(this);
        m_settings->setObjectName(QStringLiteral("NotifBannerSettings"));
        m_settings->setFlat(true);
        m_settings->setCursor(Qt::PointingHandCursor);
        layout->addWidget(m_settings);
        connect(m_settings, &QPushButton::clicked, this,
                [this] { QDesktopServices::openUrl(QUrl(m_deep_link)); });
    }
    m_dismiss = new QPushButton(this);
    m_dismiss->setObjectName(QStringLiteral("NotifBannerDismiss"));
    m_dismiss->setFlat(true);
    m_dismiss->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_dismiss);
    connect(m_dismiss, &QPushButton::clicked, this, [this] {
        hide();
        emit dismissed();
    });

    // Fixed alarm colours, the same in both themes.
    setStyleSheet(
        QStringLiteral("#NotificationPermissionBanner { background: %1; }"
                       "#NotifBannerIcon { color: %2; font-size: 15px; background: transparent; }"
                       "#NotifBannerMessage { color: %2; font-size: 13px; font-weight: 600;"
                       " background: transparent; }"
                       "#NotifBannerSettings, #NotifBannerDismiss { color: %2; border: none;"
                       " background: transparent; padding: 4px 10px; border-radius: 6px; }"
                       "#NotifBannerSettings { font-weight: 700; }"
                       "#NotifBannerDismiss { font-weight: 400; font-size: 16px; }"
                       "#NotifBannerSettings:hover, #NotifBannerDismiss:hover {"
                       " background: rgba(255, 255, 255, 0.18); }")
            .arg(QLatin1String(theme::ERROR), QLatin1String(theme::ON_ERROR)));
    retranslate_ui();
    connect(locale_service::locale_changed(), &locale_service::LocaleSignal::changed, this,
            &NotificationPermissionBanner::retranslate_ui);
}

// Only the missing dependency has a text of its own; any other reason shows the "send failed"
// message.
void NotificationPermissionBanner::retranslate_ui() {
    m_message->setText(
        locale_service::tr(m_reason == notification::NotificationAvailability::MISSING_DEPENDENCY
                               ? strings::NOTIF_BANNER_MSG_MISSING_DEPENDENCY
                               : strings::NOTIF_BANNER_MSG_SEND_FAILED));
    // The settings button exists only when a deep link was found, so the pointer stays null on the
    // other paths.
    if (m_settings)
        m_settings->setText(locale_service::tr(strings::NOTIF_BANNER_OPEN_SETTINGS));
    m_dismiss->setText(locale_service::tr(strings::UPDATE_BANNER_DISMISS));
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowFlag(Qt::FramelessWindowHint);
    setMinimumSize(MINIMUM_SIZE);
    resize(INITIAL_SIZE);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("CentralWidget"));
    m_root_layout = new QVBoxLayout(central);
    m_root_layout->setContentsMargins(0, 0, 0, 0);
    m_root_layout->setSpacing(0);

    m_app_bar = new AppBar(central);
    m_root_layout->addWidget(m_app_bar);

    auto* body = new QWidget(central);
    body->setObjectName(QStringLiteral("BodyWidget"));
    auto* body_layout = new QHBoxLayout(body);
    body_layout->setContentsMargins(0, 0, 0, 0);
    body_layout->setSpacing(0);

    m_drawer = new QWidget(body);
    m_drawer->setObjectName(QStringLiteral("NavigationDrawer"));
    m_drawer->setAttribute(Qt::WA_StyledBackground);
    // This sets minimum and maximum width alike, which is why toggle_drawer() has to release the
    // minimum before it can animate.
    m_drawer->setFixedWidth(DRAWER_FULL_WIDTH);
    auto* drawer_layout = new QVBoxLayout(m_drawer);
    // Leaves the drawer's 1 px border visible beside the sidebar's own background.
    drawer_layout->setContentsMargins(0, 0, 1, 0);
    drawer_layout->setSpacing(0);
    m_topic_list = new TopicListWidget(m_drawer);
    drawer_layout->addWidget(m_topic_list, 1);
    body_layout->addWidget(m_drawer);

    m_content_area = new QStackedWidget(body);
    m_content_area->setObjectName(QStringLiteral("ContentArea"));
    body_layout->addWidget(m_content_area, 1);
    m_root_layout->addWidget(body, 1);
    // Must come before restyle(), which reaches the style sheet through centralWidget().
    setCentralWidget(central);
    restyle(theme::is_dark());

    const QString icon = theme::icon_path(QString::fromLatin1(theme::APP_ICON));
    if (QFileInfo::exists(icon))
        setWindowIcon(QIcon(icon));

    // Only the maximum width is animated; the layout then gives the freed space to the content
    // area, which has the stretch.
    m_drawer_animation = new QPropertyAnimation(m_drawer, "maximumWidth", this);
    m_drawer_animation->setDuration(DRAWER_ANIM_MS);
    m_drawer_animation->setEasingCurve(QEasingCurve::OutCubic);

    // Placed by hand over the whole central widget, app bar included; no layout manages it.
    m_spotlight = new SpotlightOverlay(central);

    add_shortcuts();
    // Signal to signal: the sidebar's request and Ctrl+R come out as the same window signal, so a
    // listener connects only once.
    connect(m_topic_list, &TopicListWidget::review_requested, this, &MainWindow::review_requested);

    connect(m_app_bar, &AppBar::drawer_toggled, this, &MainWindow::toggle_drawer);
    connect(m_app_bar, &AppBar::spotlight_requested, this, &MainWindow::spotlight_requested);

    // Child widgets cover the window up to its edges and receive the mouse events there, so a
    // filter on the window alone would miss them. Installed on the application, it sees the events
    // of other windows too and has to sort them out itself.
    qApp->installEventFilter(this);
    retranslate_ui();
    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this, &MainWindow::restyle);
    connect(locale_service::locale_changed(), &locale_service::LocaleSignal::changed, this,
            &MainWindow::retranslate_ui);
}

// The override cursor belongs to the application and would outlive the window, so an entry still
// pushed by this window is popped here.
MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
    if (m_active_cursor)
        QApplication::restoreOverrideCursor();
}

// One table feeds both the live shortcuts and the rows of the help sheet, which keeps the two in
// step. Numbered topics, F1 and Escape are added separately because their rows do not map one to
// one onto bindings.
void MainWindow::add_shortcuts() {
    struct Binding {
        QList<QKeySequence> keys;
        const char* description;
        std::function<void()> action;
    };
    const QList<Binding> bindings = {
        {{QKeySequence(Qt::CTRL | Qt::Key_K)},
         strings::SEARCH_PLACEHOLDER,
         [this] { emit spotlight_requested(); }},
        // What the sidebar's "New Topic" button asks for.
        {{QKeySequence(Qt::CTRL | Qt::Key_N)},
         strings::DIALOG_ADD_TOPIC_TITLE,
         [this] { emit m_topic_list->add_topic_requested(); }},
        {{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), QKeySequence(Qt::Key_Insert)},
         strings::DIALOG_ADD_ITEM_TITLE,
         [this] { emit new_item_requested(); }},
        {{QKeySequence(Qt::CTRL | Qt::Key_Comma)},
         strings::SETTINGS_DIALOG_TITLE,
         [this] { emit settings_requested(); }},
        {{QKeySequence(Qt::CTRL | Qt::Key_R)},
         strings::REVIEW_SESSION_TITLE,
         [this] { emit review_requested(); }},
    };
    // While the search is open the keys are its own: it covers what these would change.
    const auto unless_searching = [this](std::function<void()> action) {
        // Visibility is tested at each key press, not when the shortcut is bound. The closure owns
        // its action, as the table it came from is gone once add_shortcuts() returns.
        return [this, action = std::move(action)] {
            if (!m_spotlight->isVisible())
                action();
        };
    };
    for (const Binding& binding : bindings) {
        // Each key sequence gets its own QShortcut, while the binding stays one row: Ctrl+Shift+N
        // and Insert make two shortcuts and a single entry.
        for (const QKeySequence& keys : binding.keys) {
            auto* shortcut = new QShortcut(keys, this);
            connect(shortcut, &QShortcut::activated, this, unless_searching(binding.action));
        }
        m_shortcut_entries.append({binding.keys, binding.description});
    }
    // The digit keys are consecutive in Qt::Key, so index 0 gives Ctrl+1 and index 8 gives Ctrl+9.
    // The index is captured by value, giving each closure its own number.
    for (int index = 0; index < MAX_NUMBERED_TOPIC; ++index) {
        auto* shortcut = new QShortcut(
            QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key(Qt::Key_1 + index))), this);
        connect(shortcut, &QShortcut::activated, this,
                unless_searching([this, index] { open_topic_at(index); }));
    }
    // A single row stands for all nine shortcuts and names only the first and the last key.
    m_shortcut_entries.append(
        {{QKeySequence(Qt::CTRL | Qt::Key_1), QKeySequence(Qt::CTRL | Qt::Key_9)},
         strings::SHORTCUT_OPEN_NTH_TOPIC,
         true});
    // Connected without the search check, so an open search does not suppress the help sheet.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, &MainWindow::show_shortcuts);
    // The question mark comes through keyPressEvent; Escape is every dialog's and the search's.
    m_shortcut_entries.append(
        {{QKeySequence(Qt::Key_F1), QKeySequence(Qt::Key_Question)}, strings::SHORTCUT_SHOW_SHEET});
    // Listed for the reader only; nothing is bound to Escape here.
    m_shortcut_entries.append({{QKeySequence(Qt::Key_Escape)}, strings::DIALOG_BTN_CLOSE});
}

// The rows are fetched at each call, so the number follows the sidebar's current order. A number
// past the end does nothing: with three topics, Ctrl+4 arrives as index 3, and 3 < 3 fails.
void MainWindow::open_topic_at(int index) {
    const QList<TopicRow*> rows = m_topic_list->rows();
    if (index < rows.size())
        m_topic_list->select_topic(rows.at(index)->topic_id());
}

void MainWindow::show_shortcuts() {
    // The sheet deletes itself on closing, which nulls this guarded pointer. A non-null value
    // therefore means that the sheet still exists and only needs to come to the front.
    if (m_shortcuts_sheet) {
        m_shortcuts_sheet->activateWindow();
        return;
    }
    auto* sheet = new ShortcutsDialog(m_shortcut_entries, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_shortcuts_sheet = sheet;
    // open() returns immediately, unlike exec(), so the pointer has to be stored for later calls
    // to find the sheet.
    sheet->open();
}

// Compares the typed text instead of a key code, so the question mark works wherever the keyboard
// layout puts it. Shift is not among the excluded modifiers because many layouts need it for this
// character.
void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Reaches the window only when the focused control did not take the key: a text field
    // types the question mark instead.
    if (event->text() == QLatin1String("?") &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        show_shortcuts();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// Fills in only the version and the address; the other fields of the result keep their defaults.
void MainWindow::show_update_banner(const QString& version, const QString& download_url) {
    update_service::UpdateResult result;
    result.available = true;
    result.version = version;
    result.download_url = download_url;
    show_update_banner(result);
}

void MainWindow::show_update_banner(const update_service::UpdateResult& result) {
    if (m_update_banner)
        return;
    auto* banner = new UpdateBanner(result, centralWidget());
    // Only the pointer is cleared. The hidden widget stays in the layout, where it takes no space,
    // until its parent is destroyed.
    connect(banner, &UpdateBanner::dismissed, this, [this] { m_update_banner.clear(); });
    // Index 0 is the app bar. Inserting at 1 pushes a notification banner that is already there
    // down to 2.
    m_root_layout->insertWidget(1, banner);
    m_update_banner = banner;
}

void MainWindow::show_notification_permission_banner(
    notification::NotificationAvailability reason) {
    if (m_notification_banner)
        return;
    auto* banner = new NotificationPermissionBanner(reason, centralWidget());
    // Dismissal hides the banner and forgets it; the hidden widget stays in the layout.
    connect(banner, &NotificationPermissionBanner::dismissed, this,
            [this] { m_notification_banner.clear(); });
    // Index 2 places it below a current update banner, index 1 directly below the app bar. After a
    // dismissal the update pointer is null, so index 1 is used even though the hidden widget is
    // still in the layout.
    m_root_layout->insertWidget(update_banner_shown() ? 2 : 1, banner);
    m_notification_banner = banner;
}

// Before the first show the message is queued, and showEvent() feeds it back through this method
// in order of arrival.
void MainWindow::show_error(const QString& message) {
    if (!m_laid_out) {
        m_waiting_errors.append(message);
        return;
    }
    // The toast positions, animates and deletes itself.
    new ErrorToast(message, centralWidget());
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Show events also come when the window returns from the tray; only the first one releases the
    // waiting errors.
    if (m_laid_out)
        return;
    // Showing activated the layout: the central widget has its size now.
    m_laid_out = true;
    // The flag is already set at this point; otherwise show_error() would put each message back in
    // the queue. The exchange empties the member before the loop starts, so the loop walks a list
    // that nothing else changes.
    for (const QString& message : std::exchange(m_waiting_errors, {}))
        show_error(message);
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Maximized from an edge band, no pointer move over an edge will come to restore it.
    if (event->type() == QEvent::WindowStateChange && (isMaximized() || isFullScreen()))
        update_resize_cursor({});
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The layout has already given the central widget its new size.
    if (m_spotlight->isVisible())
        m_spotlight->setGeometry(centralWidget()->rect());
}

void MainWindow::set_tray_mode(bool enabled) {
    m_tray_mode = enabled;
}

// The flag must be set first, because close() delivers the close event before it returns and
// closeEvent() reads the flag.
void MainWindow::quit_for_real() {
    m_quitting = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_tray_mode && !m_quitting) {
        // Ignoring the event cancels the close, so the window and its state survive while it is
        // hidden.
        event->ignore();
        hide();
        return;
    }
    QMainWindow::closeEvent(event);
}

// Each side is tested on its own, so a corner yields two flags. For a frame with left 100 and
// width 960, right() is 1059; with margin 6 the left band is x = 100 to 106 and the right band
// 1053 to 1059. A point beyond a side gives a negative distance and does not count for that side.
Qt::Edges MainWindow::edges_at(const QRect& frame, const QPoint& global, int margin) {
    Qt::Edges edges;
    const auto within = [margin](int distance) { return distance >= 0 && distance <= margin; };
    if (within(global.x() - frame.left()))
        edges |= Qt::LeftEdge;
    if (within(frame.right() - global.x()))
        edges |= Qt::RightEdge;
    if (within(global.y() - frame.top()))
        edges |= Qt::TopEdge;
    if (within(frame.bottom() - global.y()))
        edges |= Qt::BottomEdge;
    return edges;
}

// Corners are tested before single sides, since a corner also satisfies the side tests. Top left
// and bottom right share one diagonal, top right and bottom left the other.
std::optional<Qt::CursorShape> MainWindow::cursor_for(Qt::Edges edges) {
    const bool left = edges & Qt::LeftEdge;
    const bool right = edges & Qt::RightEdge;
    const bool top = edges & Qt::TopEdge;
    const bool bottom = edges & Qt::BottomEdge;
    if ((left && top) || (right && bottom))
        return Qt::SizeFDiagCursor;
    if ((right && top) || (left && bottom))
        return Qt::SizeBDiagCursor;
    if (left || right)
        return Qt::SizeHorCursor;
    if (top || bottom)
        return Qt::SizeVerCursor;
    return std::nullopt;
}

void MainWindow::update_resize_cursor(Qt::Edges edges) {
    // The application's override stack never holds more than one entry from this window.
    const std::optional<Qt::CursorShape> wanted = cursor_for(edges);
    // Runs for each pointer move, so an unchanged shape returns early. Moving from the left edge
    // straight to the right one also changes nothing, as both use the horizontal shape.
    if (wanted == m_active_cursor)
        return;
    // The old entry is popped before a new one is pushed. Pushing alone would stack entries, and a
    // single restore would then reveal the previous resize cursor instead of the normal one.
    if (m_active_cursor)
        QApplication::restoreOverrideCursor();
    if (wanted)
        QApplication::setOverrideCursor(QCursor(*wanted));
    m_active_cursor = wanted;
}

// Gets the events of the whole application and discards the irrelevant ones by type first.
// Returning false lets an event continue to its receiver; only a press that starts a resize is
// swallowed.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Leave && watched == this) {
        // The pointer left the window from an edge band: no move will restore the cursor.
        update_resize_cursor({});
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove)
        return false;
    // A maximized or full-screen window has no edges to drag, so presses there must reach the
    // controls beneath.
    if (isMaximized() || isFullScreen())
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Drops objects that are not widgets, as well as dialogs and other top-level windows, whose
    // events pass through this filter too.
    if (!widget || widget->window() != this)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Frame and pointer are both in global coordinates, so it does not matter which child widget
    // received the event.
    const Qt::Edges edges = edges_at(frameGeometry(), mouse->globalPosition().toPoint());
    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() != Qt::LeftButton || !edges)
            return false;
        QWindow* handle = windowHandle();
        // The native window exists only once the widget has been created on the platform; without
        // it the press is passed on as usual.
        if (!handle)
            return false;
        handle->startSystemResize(edges);
        // Consumed, so a button lying under the edge band is not clicked when a resize begins.
        return true;
    }
    // While the left button is held, a drag such as a text selection may cross an edge band, and
    // the cursor should not change under it.
    if (!(mouse->buttons() & Qt::LeftButton))
        update_resize_cursor(edges);
    return false;
}

void MainWindow::toggle_drawer() {
    // The constructor fixed the width at 280, and a minimum of 280 would win over the shrinking
    // maximum, so the drawer could not close.
    m_drawer->setMinimumWidth(0);
    m_drawer_animation->stop();
    if (m_drawer_expanded) {
        m_drawer_animation->setStartValue(DRAWER_FULL_WIDTH);
        m_drawer_animation->setEndValue(0);
    } else {
        // Opening starts from the current width, so a drawer caught halfway through closing, at
        // 120 for instance, grows from 120 to 280 without first jumping to 0.
        m_drawer_animation->setStartValue(m_drawer->maximumWidth());
        m_drawer_animation->setEndValue(DRAWER_FULL_WIDTH);
    }
    // Flipped when the animation starts, not when it ends: the flag tells where the drawer is
    // heading, and the next toggle goes the other way.
    m_drawer_expanded = !m_drawer_expanded;
    m_drawer_animation->start();
}

// The sheet is set on the central widget and reaches the body, drawer and content area through
// their object names, so those names must match the ones given in the constructor.
void MainWindow::restyle(bool is_dark) {
    const auto c = theme::colors_for(is_dark);
    centralWidget()->setStyleSheet(
        QStringLiteral("#CentralWidget, #BodyWidget, #ContentArea { background: %1; }"
                       "#NavigationDrawer { background: %2; border-right: 1px solid %3; }")
            .arg(c["surface"], c["surface_container_low"], c["outline_variant"]));
}

// Only the title is text of the window itself; the banners connect to the locale signal on their
// own.
void MainWindow::retranslate_ui() {
    setWindowTitle(locale_service::tr(strings::APP_WINDOW_TITLE));
}
