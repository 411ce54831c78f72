/*
 * Drives the main window and its banners through Qt Test, mostly by sending real mouse and key
 * events and then reading back geometry, focus, signals and pixels. Slots ending in _data fill a
 * table, and the slot of the same name without the suffix runs once for each row. Tests build
 * their own windows or banners, but the override cursor stack, the locale, the theme signal and
 * the update actions belong to the whole process. A test that changes one of these has to put it
 * back, or later tests start from its leftovers. Window states and animations settle through the
 * event loop, so those checks wait or retry.
 */
#include "views/main_window.h"

#include "services/locale_service.h"
#include "strings.h"
#include "views/app_bar.h"
#include "views/components.h"
#include "views/dialogs/shortcuts_dialog.h"
#include "views/review/review_due_button.h"
#include "views/spotlight_overlay.h"
#include "views/theme.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

using Cursor = std::optional<Qt::CursorShape>;
using Availability = notification::NotificationAvailability;

// The control of the main window that offers a request.
using Control = std::function<QWidget*(MainWindow&)>;
// The object of the window that answers a shortcut.
using Sender = std::function<QObject*(MainWindow&)>;

// QFETCH and addColumn carry values through the Qt meta-type system, so column types that Qt
// doesn't register itself are declared here. The macro specializes a Qt template and must stay at
// global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(Qt::Edges)
Q_DECLARE_METATYPE(Cursor)
Q_DECLARE_METATYPE(Control)
Q_DECLARE_METATYPE(Sender)

namespace {

// Counts the mouse presses that reach a widget.
class PressCounter : public QObject {
public:
    // Starts at zero with each counter, so a test reads the total since it installed the filter
    // and compares it step by step.
    int presses = 0;

protected:
    // Qt runs filters on the application before filters on a single object. A press swallowed at
    // application level therefore never gets here, which is what lets a count of 0 prove that the
    // widget did not see it.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        // Returning false lets the event travel on, so counting doesn't change how the widget
        // reacts.
        return false;
    }
};

// Sends a move with no button held. The target decides which widget gets the event, while the
// global point decides where the pointer is on screen, so the two can be chosen independently.
// Delivery is synchronous, and callers can check the cursor on the next line.
void move_over(QWidget* target, QPoint global) {
    QMouseEvent move(QEvent::MouseMove, target->mapFromGlobal(QPointF(global)), QPointF(global),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
}

// Sends a full click, press then release, at one global point. The position is mapped to the
// target once, before the press, so both events carry the same local point even if the press has
// side effects.
void press_on(QWidget* target, QPoint global) {
    const QPointF local = target->mapFromGlobal(QPointF(global));
    QMouseEvent press(QEvent::MouseButtonPress, local, QPointF(global), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // For a release, the button that changed is the left one but the set of buttons still held is
    // empty, hence LeftButton followed by NoButton.
    QMouseEvent release(QEvent::MouseButtonRelease, local, QPointF(global), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Pops every override cursor and returns how many there were.
int drain_override_cursors() {
    // The stack belongs to the application and not to a window. Emptying it both measures how many
    // overrides were pushed and leaves nothing for the next test. An empty stack gives 0.
    int depth = 0;
    while (QApplication::overrideCursor()) {
        QApplication::restoreOverrideCursor();
        ++depth;
    }
    return depth;
}

} // namespace

// Qt Test runs the private slots in order of declaration on a single object, so the fields keep
// their values from one test, and one row, to the next.
class TestMainWindow : public QObject {
    Q_OBJECT

    int m_restarts = 0;
    // Holds the addresses passed to open_download, in call order. Together with m_restarts it
    // tells which way an update ended: a restart, or a fallback to the browser download.
    QStringList m_opened;

    // Builds update actions that touch nothing outside the test: the download yields no file, the
    // install reports failure, and restarts and opened addresses are only recorded. Tests override
    // single actions where they need success. The lambdas hold this object, so they must not be
    // called after it is gone.
    UpdateActions fake_actions(bool in_place) {
        UpdateActions actions;
        actions.can_apply_silently = [in_place] { return in_place; };
        actions.download = [](const update_service::UpdateResult&) { return std::nullopt; };
        actions.apply = [](const QString&) { return false; };
        actions.restart = [this] { ++m_restarts; };
        actions.open_download = [this](const QString& url) { m_opened << url; };
        return actions;
    }

private slots:
    void construction() {
        MainWindow window;
        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(window.size(), QSize(1280, 820));
        QCOMPARE(window.minimumSize(), QSize(960, 640));
        QCOMPARE(window.windowTitle(), locale_service::tr(strings::APP_WINDOW_TITLE));
        // Index 0 is the app bar's place in the root layout. The banner tests below count from it,
        // expecting the first banner at index 1.
        QCOMPARE(window.root_layout()->indexOf(window.app_bar()), 0);
        QCOMPARE(window.drawer()->width(), 280);
        QVERIFY(window.drawer()->isAncestorOf(window.topic_list()));
        QCOMPARE(window.content_area()->objectName(), QString("ContentArea"));
        QVERIFY(!window.windowIcon().isNull());
    }

    void drawer_shows_its_border() {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = window.grab().toImage();
        // The drawer is 280 wide, so its columns run from 0 to 279 and the border is the last one.
        // The column to its left, 278, must already show the fill, which proves the border is
        // exactly one pixel wide. The points are used directly as image pixels, which fits a
        // device pixel ratio of 1.
        const QPoint border = window.drawer()->mapTo(&window, QPoint(279, 300));
        QCOMPARE(image.pixelColor(border), theme::to_color(theme::OUTLINE_VARIANT));
        QCOMPARE(image.pixelColor(border - QPoint(1, 0)),
                 theme::to_color(theme::SURFACE_CONTAINER_LOW));
    }

    void edges_data() {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<Qt::Edges>("edges");
        // Frame 100,100 .. 1379,919 (right and bottom are the last pixel).
        QTest::newRow("left outer") << QPoint(100, 500) << Qt::Edges(Qt::LeftEdge);
        // The band is seven pixels deep, counted from the frame's own first pixel: x 100 to 106 is
        // the left edge and 107 is not.
        QTest::newRow("left inner") << QPoint(106, 500) << Qt::Edges(Qt::LeftEdge);
        QTest::newRow("left beyond") << QPoint(107, 500) << Qt::Edges();
        // One pixel outside the frame gives no edge, so the band reaches inward only.
        QTest::newRow("outside") << QPoint(99, 500) << Qt::Edges();
        QTest::newRow("right outer") << QPoint(1379, 500) << Qt::Edges(Qt::RightEdge);
        // The right band mirrors the left one: 1379 - 6 = 1373 is its innermost column, and 1372
        // is already outside it. Measuring from x + width = 1380 instead would shift this boundary
        // by one.
        QTest::newRow("right inner") << QPoint(1373, 500) << Qt::Edges(Qt::RightEdge);
        QTest::newRow("right beyond") << QPoint(1372, 500) << Qt::Edges();
        QTest::newRow("top") << QPoint(700, 106) << Qt::Edges(Qt::TopEdge);
        // Vertically the last row is 100 + 820 - 1 = 919, so the bottom band runs from 913 to 919.
        QTest::newRow("bottom") << QPoint(700, 913) << Qt::Edges(Qt::BottomEdge);
        QTest::newRow("bottom beyond") << QPoint(700, 912) << Qt::Edges();
        // Where two bands overlap both flags are set. At 103,103 the point is three pixels in from
        // the left and from the top, so it counts for each.
        QTest::newRow("top left") << QPoint(103, 103) << (Qt::LeftEdge | Qt::TopEdge);
        QTest::newRow("bottom right") << QPoint(1379, 919) << (Qt::RightEdge | Qt::BottomEdge);
        QTest::newRow("top right") << QPoint(1375, 100) << (Qt::RightEdge | Qt::TopEdge);
        QTest::newRow("bottom left") << QPoint(100, 919) << (Qt::LeftEdge | Qt::BottomEdge);
        QTest::newRow("middle") << QPoint(700, 500) << Qt::Edges();
    }

    void edges() {
        QFETCH(QPoint, point);
        QFETCH(Qt::Edges, edges);
        // The lookup is static and takes the frame as an argument, so its limits can be checked
        // without showing a window or depending on where the window manager puts it.
        QCOMPARE(MainWindow::edges_at(QRect(100, 100, 1280, 820), point), edges);
    }

    void cursors_data() {
        QTest::addColumn<Qt::Edges>("edges");
        QTest::addColumn<Cursor>("cursor");
        // No edge maps to an empty optional and not to an arrow cursor. The difference matters
        // because an arrow override would hide the cursors that widgets set for themselves.
        QTest::newRow("none") << Qt::Edges() << Cursor();
        QTest::newRow("left") << Qt::Edges(Qt::LeftEdge) << Cursor(Qt::SizeHorCursor);
        QTest::newRow("right") << Qt::Edges(Qt::RightEdge) << Cursor(Qt::SizeHorCursor);
        QTest::newRow("top") << Qt::Edges(Qt::TopEdge) << Cursor(Qt::SizeVerCursor);
        QTest::newRow("bottom") << Qt::Edges(Qt::BottomEdge) << Cursor(Qt::SizeVerCursor);
        // Opposite corners share one diagonal: top left and bottom right use SizeFDiagCursor,
        // while the other two corners use SizeBDiagCursor. Swapping them would show an arrow
        // across the direction of the resize.
        QTest::newRow("top left") << (Qt::LeftEdge | Qt::TopEdge) << Cursor(Qt::SizeFDiagCursor);
        QTest::newRow("bottom right")
            << (Qt::RightEdge | Qt::BottomEdge) << Cursor(Qt::SizeFDiagCursor);
        QTest::newRow("top right") << (Qt::RightEdge | Qt::TopEdge) << Cursor(Qt::SizeBDiagCursor);
        QTest::newRow("bottom left")
            << (Qt::LeftEdge | Qt::BottomEdge) << Cursor(Qt::SizeBDiagCursor);
    }

    void cursors() {
        QFETCH(Qt::Edges, edges);
        QFETCH(Cursor, cursor);
        QCOMPARE(MainWindow::cursor_for(edges), cursor);
    }

    // Follows the pointer from corner to edge to middle and back. The window's own record of the
    // cursor and the application's override must agree on the way, and switching between cursors
    // must replace the override and not stack a second one.
    void moving_over_edges_keeps_one_override_at_most() {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect frame = window.frameGeometry();
        QWidget* bar = window.app_bar();
        QWidget* list = window.topic_list();

        move_over(bar, frame.topLeft() + QPoint(2, 2));
        QCOMPARE(window.active_edge_cursor(), Cursor(Qt::SizeFDiagCursor));
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::SizeFDiagCursor);
        move_over(bar, frame.topLeft() + QPoint(3, 3)); // same cursor: nothing pushed
        // Leaves the corner for the middle of the top band, so the diagonal cursor must give way
        // to the vertical one without a pass through the middle of the window.
        move_over(bar, QPoint(frame.center().x(), frame.top() + 1));
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::SizeVerCursor);
        // The event now goes to another child widget. The band is worked out from the global
        // position, so it has to work over whichever child lies beneath the pointer.
        move_over(list, QPoint(frame.left() + 1, frame.center().y()));
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::SizeHorCursor);

        move_over(list, frame.center());
        QCOMPARE(window.active_edge_cursor(), Cursor());
        QCOMPARE(QApplication::overrideCursor(), nullptr);

        // Two different edge cursors in a row with no neutral move between them. If the second
        // were pushed on top of the first, the drain would return 2 and the resize cursor would
        // later stick.
        move_over(list, QPoint(frame.left() + 1, frame.center().y()));
        move_over(bar, frame.topLeft());
        QCOMPARE(drain_override_cursors(), 1);
    }

    void leaving_the_window_restores_the_cursor() {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        move_over(window.app_bar(), window.frameGeometry().topLeft());
        QVERIFY(QApplication::overrideCursor());
        // Once the pointer is outside, no further move arrives to clear the cursor, so the leave
        // event is the last chance to do it. The test sends only that event and no move.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&window, &leave);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(window.active_edge_cursor(), Cursor());
    }

    void press_in_the_top_band_never_reaches_the_app_bar() {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PressCounter counter;
        window.app_bar()->installEventFilter(&counter);
        const QRect frame = window.frameGeometry();
        // Offset 6 is the last row of the seven-pixel band and offset 7 the first row below it.
        // The first press must be taken by the window before the app bar sees it, and the second
        // must pass through. The count goes from 0 to 1.
        press_on(window.app_bar(), QPoint(frame.center().x(), frame.top() + 6));
        QCOMPARE(counter.presses, 0);
        press_on(window.app_bar(), QPoint(frame.center().x(), frame.top() + 7));
        QCOMPARE(counter.presses, 1);
        // The count is of no interest here. The call only empties the stack, so an override left
        // by the presses can't reach the next test.
        drain_override_cursors();
    }

    void maximized_and_full_screen_ignore_edges_data() {
        QTest::addColumn<bool>("full_screen");
        QTest::newRow("maximized") << false;
        QTest::newRow("full screen") << true;
    }

    void maximized_and_full_screen_ignore_edges() {
        QFETCH(bool, full_screen);
        MainWindow window;
        if (full_screen)
            window.showFullScreen();
        else
            window.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window manager may apply the state some time after the window is exposed, so the
        // check is retried before the frame is read.
        QTRY_VERIFY(full_screen ? window.isFullScreen() : window.isMaximized());
        PressCounter counter;
        window.app_bar()->installEventFilter(&counter);
        const QRect frame = window.frameGeometry();
        // These points would be a corner and the top band in a normal window. Here they must yield
        // no cursor, and the press one row below the top must reach the app bar.
        move_over(window.app_bar(), frame.topLeft());
        QCOMPARE(window.active_edge_cursor(), Cursor());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        press_on(window.app_bar(), QPoint(frame.center().x(), frame.top() + 1));
        QCOMPARE(counter.presses, 1);
    }

    void other_windows_are_left_alone() {
        MainWindow window;
        window.show();
        QWidget other;
        // The second window takes the same frame, so the point is an edge position for both. Only
        // the window that the target belongs to can tell them apart.
        other.setGeometry(window.frameGeometry());
        other.show();
        move_over(&other, window.frameGeometry().topLeft());
        QCOMPARE(window.active_edge_cursor(), Cursor());
    }

    void drawer_toggled_twice_returns_to_full_width() {
        MainWindow window;
        window.show();
        QPropertyAnimation* animation = window.drawer_animation();
        QCOMPARE(animation->duration(), 250);
        QCOMPARE(animation->easingCurve().type(), QEasingCurve::OutCubic);

        // Emitting the app bar's signal stands in for a click on its button and runs the connected
        // slot at once, so the expanded flag can be checked directly. The width follows only as
        // the animation runs.
        emit window.app_bar()->drawer_toggled();
        QVERIFY(!window.drawer_expanded());
        QCOMPARE(animation->startValue().toInt(), 280);
        QTRY_COMPARE(window.drawer()->maximumWidth(), 0);
        QCOMPARE(window.drawer()->minimumWidth(), 0);
        emit window.app_bar()->drawer_toggled();
        QVERIFY(window.drawer_expanded());
        QTRY_COMPARE(window.drawer()->maximumWidth(), 280);

        // Straight back and forth, mid-animation.
        emit window.app_bar()->drawer_toggled();
        // The second toggle comes before the event loop has run, so it must reverse an animation
        // that has barely begun.
        emit window.app_bar()->drawer_toggled();
        QTRY_COMPARE(animation->state(), QAbstractAnimation::Stopped);
        QCOMPARE(window.drawer()->maximumWidth(), 280);
        // Collapsing again must start from 280. A start value taken from a half-finished width
        // would show up here and leave the drawer narrower after each quick double toggle.
        emit window.app_bar()->drawer_toggled();
        QCOMPARE(animation->startValue().toInt(), 280);
    }

    void tray_mode_close_hides_and_quit_for_real_closes() {
        MainWindow window;
        window.show();
        window.set_tray_mode(true);
        window.app_bar()->window_controls()->close_button()->click();
        QVERIFY(window.isHidden());
        window.show();
        // close() returns false when the close event was ignored. In tray mode the window is
        // hidden all the same, so it stays alive and can be shown again.
        QVERIFY(!window.close());
        QVERIFY(window.isHidden());
        window.show();
        window.quit_for_real();
        QVERIFY(window.isHidden());

        // Without tray mode the same call is accepted and returns true, which shows that the
        // refusal above comes from the mode.
        MainWindow plain;
        plain.show();
        QVERIFY(plain.close());
    }

    // Each request comes from its shortcut and from the control that offers it.
    void requests_data() {
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<int>("key");
        QTest::addColumn<Control>("control");
        QTest::newRow("search: Ctrl+K and the search field")
            << QByteArray(SIGNAL(spotlight_requested())) << int(Qt::Key_K)
            << Control(
                   [](MainWindow& window) -> QWidget* { return window.app_bar()->search_field(); });
        QTest::newRow("review: Ctrl+R and the due entry")
            << QByteArray(SIGNAL(review_requested())) << int(Qt::Key_R)
            << Control([](MainWindow& window) -> QWidget* {
                   // The due count is set before the entry is fetched, so there is an entry to
                   // click. The lambda runs after the shortcut has been checked, which keeps this
                   // set-up out of the first half of the test.
                   window.topic_list()->set_reviews_due(4);
                   return window.topic_list()->review_entry();
               });
    }

    void requests() {
        QFETCH(QByteArray, signal);
        QFETCH(int, key);
        QFETCH(Control, control);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        // The SIGNAL macro produces the text form of a signal, which this constructor takes. That
        // is why the table can store signals of different objects as plain byte arrays.
        QSignalSpy spy(&window, signal.constData());
        QTest::keyClick(window.topic_list(), Qt::Key(key), Qt::ControlModifier);
        QTRY_COMPARE(spy.count(), 1);
        QWidget* offered = control(window);
        // A control that has only just appeared may have no width until the layout has run, and a
        // click aimed at its centre would then miss.
        QTRY_VERIFY(offered->width() > 0);
        QTest::mouseClick(offered, Qt::LeftButton);
        // The spy is not cleared in between, so the total of 2 means one request from the shortcut
        // and exactly one more from the click.
        QCOMPARE(spy.count(), 2);
    }

    // Each key of the window and the request it makes; Ctrl+<n> opens the nth topic of the
    // sidebar, if there is one.
    void shortcuts_data() {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<Sender>("sender");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("topic_id");
        // The table is filled before any test window exists, so a row stores a function that finds
        // the sender and not a pointer to it.
        const Sender window = [](MainWindow& w) -> QObject* { return &w; };
        const Sender sidebar = [](MainWindow& w) -> QObject* { return w.topic_list(); };
        const QByteArray selected(SIGNAL(topic_selected(qint64)));
        QTest::newRow("search") << QKeySequence(Qt::CTRL | Qt::Key_K) << window
                                << QByteArray(SIGNAL(spotlight_requested())) << 1 << qint64(-1);
        QTest::newRow("new topic, as the sidebar's button")
            << QKeySequence(Qt::CTRL | Qt::Key_N) << sidebar
            << QByteArray(SIGNAL(add_topic_requested())) << 1 << qint64(-1);
        QTest::newRow("new item") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N) << window
                                  << QByteArray(SIGNAL(new_item_requested())) << 1 << qint64(-1);
        QTest::newRow("new item by Insert")
            << QKeySequence(Qt::Key_Insert) << window << QByteArray(SIGNAL(new_item_requested()))
            << 1 << qint64(-1);
        QTest::newRow("settings") << QKeySequence(Qt::CTRL | Qt::Key_Comma) << window
                                  << QByteArray(SIGNAL(settings_requested())) << 1 << qint64(-1);
        QTest::newRow("review") << QKeySequence(Qt::CTRL | Qt::Key_R) << window
                                << QByteArray(SIGNAL(review_requested())) << 1 << qint64(-1);
        // A topic_id of 0 or more is compared with the signal's first argument, and -1 turns that
        // check off. Rows that expect no signal must use -1, because there would be no first
        // emission to read.
        QTest::newRow("first topic")
            << QKeySequence(Qt::CTRL | Qt::Key_1) << sidebar << selected << 1 << qint64(30);
        // With topics given as 30, 20, 10, the third is 10. Sorting by id would make it 30, and
        // taking the digit as an id would look for topic 3, so this row catches both mistakes.
        QTest::newRow("third topic")
            << QKeySequence(Qt::CTRL | Qt::Key_3) << sidebar << selected << 1 << qint64(10);
        QTest::newRow("no fourth topic")
            << QKeySequence(Qt::CTRL | Qt::Key_4) << sidebar << selected << 0 << qint64(-1);
    }

    void shortcuts() {
        QFETCH(QKeySequence, keys);
        QFETCH(Sender, sender);
        QFETCH(QByteArray, signal);
        QFETCH(int, count);
        QFETCH(qint64, topic_id);
        MainWindow window;
        // Sidebar order is the order given, not the ids'.
        QList<Topic> topics;
        for (const qint64 id : {30, 20, 10}) {
            Topic topic{QStringLiteral("Topic %1").arg(id), QString(), QStringLiteral("#1A73E8")};
            topic.id = id;
            topics << topic;
        }
        window.topic_list()->set_topics(topics);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy spy(sender(window), signal.constData());
        // Focus rests on a button, so no text field is there to take the keys for itself.
        window.topic_list()->new_topic_button()->setFocus();
        QTest::keySequence(&window, keys);
        QCOMPARE(spy.count(), count);
        if (topic_id >= 0)
            QCOMPARE(spy.at(0).at(0).value<qint64>(), topic_id);
        QVERIFY(!window.shortcuts_sheet());
    }

    // While the search is open its keys are its own: the window's shortcuts ask for nothing and
    // the search stays open; once it has closed they work again.
    void shortcuts_wait_while_searching() {
        MainWindow window;
        Topic topic{QStringLiteral("Topic"), QString(), QStringLiteral("#1A73E8")};
        // A topic is needed for Ctrl+1 to mean anything. With an empty sidebar it would select
        // nothing even if the shortcut were active, and the test would prove nothing.
        topic.id = 7;
        window.topic_list()->set_topics({topic});
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy searched(&window, &MainWindow::spotlight_requested);
        QSignalSpy new_item(&window, &MainWindow::new_item_requested);
        QSignalSpy settings(&window, &MainWindow::settings_requested);
        QSignalSpy review(&window, &MainWindow::review_requested);
        QSignalSpy new_topic(window.topic_list(), &TopicListWidget::add_topic_requested);
        QSignalSpy selected(window.topic_list(), &TopicListWidget::topic_selected);
        window.spotlight()->show_spotlight({}, {});
        QLineEdit* field = window.spotlight()->input();
        QTRY_VERIFY(field->hasFocus());
        for (const QKeySequence& keys :
             {QKeySequence(Qt::CTRL | Qt::Key_K), QKeySequence(Qt::CTRL | Qt::Key_N),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), QKeySequence(Qt::Key_Insert),
              QKeySequence(Qt::CTRL | Qt::Key_Comma), QKeySequence(Qt::CTRL | Qt::Key_R),
              QKeySequence(Qt::CTRL | Qt::Key_1)})
            QTest::keySequence(field, keys);
        // All six spies must still be at 0 after the seven key sequences. There is one fewer spy
        // because Ctrl+Shift+N and Insert make the same request.
        for (const QSignalSpy* spy :
             {&searched, &new_item, &settings, &review, &new_topic, &selected})
            QCOMPARE(spy->count(), 0);
        QVERIFY(window.spotlight()->isVisible());
        // A search that has begun to close may still be visible, so visibility alone would not
        // show that the keys left it open.
        QVERIFY(!window.spotlight()->is_closing());

        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(!window.spotlight()->isVisible());
        QTest::keySequence(&window, QKeySequence(Qt::Key_Insert));
        QCOMPARE(new_item.count(), 1);
    }

    // F1, or ? outside a text field, opens the sheet listing every shortcut in the current
    // language; Escape closes it and the focus is back where it was.
    void shortcuts_sheet_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("key");
        QTest::newRow("F1") << QStringLiteral("en") << int(Qt::Key_F1);
        QTest::newRow("question mark") << QStringLiteral("en") << int(Qt::Key_Question);
        QTest::newRow("F1 in Hebrew") << QStringLiteral("he") << int(Qt::Key_F1);
    }

    void shortcuts_sheet() {
        QFETCH(QString, locale);
        QFETCH(int, key);
        // Set before the window is built, so that texts created in its constructor are already in
        // the language of the row.
        locale_service::set_locale(locale);
        MainWindow window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QPushButton* origin = window.topic_list()->new_topic_button();
        origin->setFocus();
        QTest::keyClick(origin, Qt::Key(key), Qt::NoModifier);
        // The guarded pointer turns null when the dialog is destroyed. The wait after Escape
        // relies on this to show that the sheet is deleted and not merely hidden.
        QPointer<ShortcutsDialog> sheet = window.shortcuts_sheet();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        // A second request shows the same sheet.
        window.show_shortcuts();
        QCOMPARE(window.shortcuts_sheet(), sheet.data());

        const QList<ShortcutsDialog::Entry>& entries = window.shortcut_entries();
        QStringList bound;
        for (const ShortcutsDialog::Entry& entry : entries)
            for (const QKeySequence& keys : entry.keys)
                bound << keys.toString(QKeySequence::PortableText);
        // PortableText gives the same key names in any language and on any platform, so these
        // strings also match in the Hebrew row. Ctrl+1 and Ctrl+9 stand for the two ends of the
        // topic range.
        for (const char* keys : {"Ctrl+K", "Ctrl+N", "Ctrl+Shift+N", "Ins", "Ctrl+,", "Ctrl+R",
                                 "Ctrl+1", "Ctrl+9", "F1", "?", "Esc"})
            QVERIFY2(bound.contains(QLatin1String(keys)), keys);
        // Labels and key caps are matched to entries by position, so equal sizes are checked
        // before the loop indexes into them.
        QCOMPARE(sheet->description_labels().size(), entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QString text = locale_service::tr(entries.at(i).description);
            // A text equal to its own key counts as a missing translation. QVERIFY2 prints the
            // key, which names the entry to look for.
            QVERIFY2(text != QLatin1String(entries.at(i).description), entries.at(i).description);
            QCOMPARE(sheet->description_labels().at(i)->text(), text);
            QCOMPARE(sheet->key_caps().at(i).size(), entries.at(i).keys.size());
        }
        QCOMPARE(sheet->windowTitle(), locale_service::tr(strings::SHORTCUT_SHEET_TITLE));

        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!sheet);
        QTRY_COMPARE(QApplication::focusWidget(), origin);
        // The locale is shared by the process, and later tests compare texts in it, so the Hebrew
        // row must not leave its language behind.
        locale_service::set_locale(QStringLiteral("en"));
    }

    // The question mark typed into a text field stays there.
    void question_mark_types_in_a_text_field() {
        MainWindow window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.spotlight()->show_spotlight({}, {});
        QLineEdit* field = window.spotlight()->input();
        QTRY_VERIFY(field->hasFocus());
        // The field has focus, so the key must arrive as text. Both results are checked: no sheet
        // opened, and the character was not lost.
        QTest::keyClick(field, Qt::Key_Question, Qt::NoModifier);
        QVERIFY(!window.shortcuts_sheet());
        QCOMPARE(field->text(), QStringLiteral("?"));
    }

    void notification_banner_shows_once_until_dismissed() {
        MainWindow window;
        window.show();
        QVERIFY(!window.notification_banner());
        window.show_notification_permission_banner(Availability::SEND_FAILED);
        NotificationPermissionBanner* banner = window.notification_banner();
        QVERIFY(banner);
        QCOMPARE(window.root_layout()->indexOf(banner), 1);
        QCOMPARE(banner->height(), 40);
        QCOMPARE(banner->message_label()->text(),
                 locale_service::tr(strings::NOTIF_BANNER_MSG_SEND_FAILED));

        // A second request with another reason changes nothing while a banner is up: the same
        // object stays and no sibling is added.
        window.show_notification_permission_banner(Availability::MISSING_DEPENDENCY);
        QCOMPARE(window.notification_banner(), banner);
        QCOMPARE(window.centralWidget()->findChildren<NotificationPermissionBanner*>().size(), 1);

        banner->dismiss_button()->click();
        QVERIFY(banner->isHidden());
        QVERIFY(!window.notification_banner());
        // Dismissal makes the window forget the banner, so the next request builds a new one with
        // the reason given now, not the one from before.
        window.show_notification_permission_banner(Availability::MISSING_DEPENDENCY);
        QVERIFY(window.notification_banner());
        QVERIFY(window.notification_banner() != banner);
        QCOMPARE(window.notification_banner()->message_label()->text(),
                 locale_service::tr(strings::NOTIF_BANNER_MSG_MISSING_DEPENDENCY));
    }

    void settings_button_only_with_a_deep_link_data() {
        QTest::addColumn<QString>("os");
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("button");
        // Reasons travel as int and are cast back in the test, which saves registering the enum as
        // a meta-type.
        const int send_failed = int(Availability::SEND_FAILED);
        const int missing = int(Availability::MISSING_DEPENDENCY);
        QTest::newRow("linux") << "linux" << send_failed << false;
        QTest::newRow("macos") << "macos" << send_failed << true;
        QTest::newRow("windows") << "windows" << send_failed << true;
        QTest::newRow("macos, missing") << "macos" << missing << false;
        QTest::newRow("windows, missing") << "windows" << missing << false;
    }

    void settings_button_only_with_a_deep_link() {
        QFETCH(QString, os);
        QFETCH(int, reason);
        QFETCH(bool, button);
        // The platform key is passed in, so the rules for all three systems can be checked on any
        // one of them. The button needs both a platform with a settings link and a failed send; a
        // missing dependency never offers it.
        NotificationPermissionBanner banner(Availability(reason), nullptr, os);
        QCOMPARE(banner.settings_button() != nullptr, button);
        if (button)
            QCOMPARE(banner.settings_button()->text(),
                     locale_service::tr(strings::NOTIF_BANNER_OPEN_SETTINGS));
    }

    void this_build_has_no_settings_button_on_linux() {
#if defined(Q_OS_LINUX)
        QCOMPARE(current_os_key(), QString("linux"));
        MainWindow window;
        window.show_notification_permission_banner(Availability::SEND_FAILED);
        QVERIFY(!window.notification_banner()->settings_button());
#endif
        // Stays outside the platform condition, so the table itself is checked on every build,
        // including those that skip the window test above.
        QVERIFY(!SETTINGS_DEEP_LINKS.contains("linux"));
    }

    void notification_banner_keeps_its_alarm_colour_in_the_dark_theme() {
        // Emits the theme signal directly to put listeners in the dark state before the banner
        // exists. The second emission tests a live banner and also returns other listeners to
        // light.
        emit theme::theme_changed()->changed(true);
        NotificationPermissionBanner banner(Availability::SEND_FAILED);
        banner.resize(800, 40);
        const QImage image = banner.grab().toImage();
        QCOMPARE(image.pixelColor(400, 2), QColor("#B3261E"));
        emit theme::theme_changed()->changed(false);
        QCOMPARE(banner.grab().toImage().pixelColor(400, 2), QColor("#B3261E"));
    }

    void update_banner_sits_above_the_notification_banner_data() {
        QTest::addColumn<bool>("update_first");
        QTest::newRow("update first") << true;
        QTest::newRow("notification first") << false;
    }

    void update_banner_sits_above_the_notification_banner() {
        QFETCH(bool, update_first);
        // The actions are static to the banner class, so they are replaced before a window creates
        // a banner and reset with nullopt at the end.
        UpdateBanner::set_actions_for_tests(fake_actions(false));
        MainWindow window;
        if (update_first)
            window.show_update_banner("2.0.0", "https://example.com/q.AppImage");
        window.show_notification_permission_banner(Availability::SEND_FAILED);
        if (!update_first)
            window.show_update_banner("2.0.0", "https://example.com/q.AppImage");
        QCOMPARE(window.root_layout()->indexOf(window.update_banner()), 1);
        QCOMPARE(window.root_layout()->indexOf(window.notification_banner()), 2);
        // The later version is ignored while a banner is showing, so the text still names 2.0.0
        // and there is still one banner.
        window.show_update_banner("3.0.0", "https://example.com/other");
        QCOMPARE(window.centralWidget()->findChildren<UpdateBanner*>().size(), 1);
        QVERIFY(window.update_banner()->message_label()->text().contains("2.0.0"));
        UpdateBanner::set_actions_for_tests(std::nullopt);
    }

    // In the first three rows the update runs in place, and it ends in a restart only if both
    // download and install succeed. In the last row those two would succeed but are not reached,
    // since the button just opens the download address.
    void update_banner_in_place_data() {
        QTest::addColumn<bool>("in_place");
        QTest::addColumn<bool>("download_ok");
        QTest::addColumn<bool>("apply_ok");
        QTest::addColumn<bool>("restarted");
        QTest::newRow("installed") << true << true << true << true;
        QTest::newRow("download fails") << true << false << true << false;
        QTest::newRow("install fails") << true << true << false << false;
        QTest::newRow("no in-place update") << false << true << true << false;
    }

    void update_banner_in_place() {
        QFETCH(bool, in_place);
        QFETCH(bool, download_ok);
        QFETCH(bool, apply_ok);
        QFETCH(bool, restarted);
        UpdateActions actions = fake_actions(in_place);
        // Succeeds only if the banner hands over the result with its availability and signature
        // intact. If either were lost on the way, the "installed" row would end in the fallback
        // and fail.
        actions.download = [download_ok](const update_service::UpdateResult& result) {
            return download_ok && result.available && result.signature == "sig"
                       ? std::optional<QString>("/tmp/q.AppImage")
                       : std::nullopt;
        };
        actions.apply = [apply_ok](const QString&) { return apply_ok; };
        UpdateBanner::set_actions_for_tests(actions);
        update_service::UpdateResult result;
        result.available = true;
        result.version = "2.0.0";
        result.download_url = "https://example.com/q.AppImage";
        result.signature = "sig";
        result.release_notes = "notes";
        UpdateBanner banner(result);
        const QString label = banner.action_button()->text();
        QCOMPARE(label, locale_service::tr(in_place ? strings::UPDATE_BANNER_UPDATE_RESTART
                                                    : strings::UPDATE_BANNER_DOWNLOAD));
        // Earlier rows have already raised these on the same object, so they are cleared right
        // before the click that is measured.
        m_restarts = 0;
        m_opened.clear();
        banner.action_button()->click();
        if (in_place) {
            QVERIFY(!banner.action_button()->isEnabled());
            QCOMPARE(banner.action_button()->text(),
                     locale_service::tr(strings::UPDATE_BANNER_UPDATING));
            // Dismissing does not stop the running update.
            banner.dismiss_button()->click();
            QVERIFY(banner.isHidden());
            // The update finishes later through the event loop, either with a restart or with an
            // opened address. Waiting for the sum to exceed 0 covers both endings; the checks
            // below tell them apart.
            QTRY_VERIFY(m_restarts + m_opened.size() > 0);
        }
        QCOMPARE(m_restarts, restarted ? 1 : 0);
        QCOMPARE(m_opened, restarted ? QStringList() : QStringList{result.download_url});
        // After a fallback the button must be usable again with its first label, so the user can
        // retry. After a restart request its state is left unchecked.
        if (!restarted) {
            QVERIFY(banner.action_button()->isEnabled());
            QCOMPARE(banner.action_button()->text(), label);
        }
        UpdateBanner::set_actions_for_tests(std::nullopt);
    }

    void update_banner_treats_a_failing_capability_check_as_no() {
        UpdateActions actions = fake_actions(true);
        // The other fake actions claim an in-place update is possible, so only the exception can
        // lead to the plain download label. It must be caught inside the banner, as nothing in
        // this test catches it.
        actions.can_apply_silently = []() -> bool { throw std::runtime_error("no"); };
        UpdateBanner::set_actions_for_tests(actions);
        update_service::UpdateResult result;
        result.version = "2.0.0";
        UpdateBanner banner(result);
        QVERIFY(!banner.can_update_in_place());
        QCOMPARE(banner.action_button()->text(),
                 locale_service::tr(strings::UPDATE_BANNER_DOWNLOAD));
        UpdateBanner::set_actions_for_tests(std::nullopt);
    }

    // An error raised while the window has never been shown (a failed load during set-up)
    // appears once it is, placed against its laid-out size, not the size before the layout.
    void errors_before_the_first_show_wait_for_the_layout() {
        MainWindow window;
        window.show_error("Could not load the topics");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto toasts = window.centralWidget()->findChildren<ErrorToast*>();
        QCOMPARE(toasts.size(), 1);
        const QRect area = window.centralWidget()->rect();
        // The toast may need a few turns of the event loop to reach its place, so its position is
        // retried. Once it lies inside the area, the next checks want it in the lower half and
        // centred.
        QTRY_VERIFY(area.contains(toasts.first()->geometry()));
        QVERIFY(toasts.first()->geometry().top() > area.height() / 2);
        // One pixel of slack allows for integer halving, which can round the centres of the toast
        // and the area differently.
        QVERIFY(qAbs(toasts.first()->geometry().center().x() - area.center().x()) <= 1);
    }

    // The pointer rests in an edge band when the window is maximized (a double click, a key):
    // no move over the window will come from an edge any more, so the cursor goes now.
    void maximizing_from_an_edge_band_restores_the_cursor() {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        move_over(window.app_bar(), window.frameGeometry().topLeft());
        QVERIFY(QApplication::overrideCursor());
        window.showMaximized();
        QTRY_VERIFY(window.isMaximized());
        // No move is sent after maximizing, so the state change itself must have cleared both the
        // window's record and the application's override.
        QCOMPARE(window.active_edge_cursor(), Cursor());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void errors_show_toasts_on_the_central_widget() {
        MainWindow window;
        window.show();
        window.show_error("Could not save");
        window.show_error("Could not load");
        // findChildren lists direct children in the order they were added, so the first toast is
        // the older message. Both must exist, since a second error may not replace one the user
        // has yet to read.
        const auto toasts = window.centralWidget()->findChildren<ErrorToast*>();
        QCOMPARE(toasts.size(), 2);
        QCOMPARE(toasts.first()->text(), QString("Could not save"));
    }

    void spotlight_covers_the_central_widget_while_open() {
        MainWindow window;
        window.show();
        SpotlightOverlay* overlay = window.spotlight();
        QCOMPARE(overlay->parentWidget(), window.centralWidget());
        QVERIFY(overlay->isHidden());
        // Resizing while the overlay is hidden checks that it takes the current size when it
        // opens. The resize to 1500 by 1000 further down checks that it also follows while open.
        window.resize(1300, 900);
        overlay->show_spotlight({}, {});
        QCOMPARE(overlay->geometry(), window.centralWidget()->rect());
        window.resize(1500, 1000);
        QCOMPARE(window.centralWidget()->size(), QSize(1500, 1000));
        QCOMPARE(overlay->geometry(), window.centralWidget()->rect());
        // The card may still be on its way in, so its final position is read only once the
        // entrance has ended. With a card width of 640 it should sit at (1500 - 640) / 2 = 430.
        QTRY_VERIFY(!overlay->is_entering());
        QCOMPARE(overlay->card()->x(), (1500 - 640) / 2);
    }
};

// Supplies main() with a QApplication, which widgets require. The moc include after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
