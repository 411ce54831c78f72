/*
 * Tests the search overlay as a user meets it: opening, typing, moving the selection, activating a
 * result and closing. A Stage supplies a shown parent of fixed size, so positions can be compared
 * as exact pixels. Tests normally call open(), which waits for the entrance animation, then type()
 * and key(), and then read the overlay's state. Locale and theme are application-wide and set once
 * at the start, so a test that changes them has to put them back.
 */
#include "services/locale_service.h"
#include "strings.h"
#include "views/spotlight_overlay.h"
#include "views/theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QParallelAnimationGroup>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

Topic topic(qint64 id, const QString& name) {
    Topic t{name, {}, "#E53935"};
    t.id = id;
    return t;
}

RoadmapItem item(qint64 id, qint64 topic_id, const QString& title) {
    RoadmapItem i{topic_id, title};
    i.id = id;
    return i;
}

// A parent the size of a main window's content, holding an open overlay.
struct Stage {
    Stage() {
        host.resize(1200, 800);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
    }

    // Waits for the entrance to end, because the scrim's alpha is still changing until then.
    void open(const QList<Topic>& topics, const QList<RoadmapItem>& items) {
        overlay->show_spotlight(topics, items);
        QTRY_VERIFY(!overlay->is_entering());
    }

    // Replaces the whole text at once, then handles pending events so that the results are up to
    // date for the next check.
    void type(const QString& text) {
        overlay->input()->setText(text);
        QCoreApplication::processEvents();
    }

    // Keys go to the input field even when they are meant for the list: arrows, Return and Escape
    // have to work while the field has the focus.
    void key(Qt::Key key) { QTest::keyClick(overlay->input(), key); }

    // Declared before the overlay because members are initialised in order and the overlay takes
    // its address. As parent, the host also deletes the overlay.
    QWidget host;
    SpotlightOverlay* overlay = new SpotlightOverlay(&host);
};

// Ids start at 1 but titles at 00, so "Pair 01" has id 2. The zero-padding makes alphabetical
// order equal numeric order, which the checks on first and last result rely on.
QList<RoadmapItem> numbered_items(int n, const QString& title) {
    QList<RoadmapItem> items;
    for (int i = 0; i < n; ++i)
        items.append(item(i + 1, 1, QString("%1 %2").arg(title).arg(i, 2, 10, QChar('0'))));
    return items;
}

} // namespace

class TestSpotlightOverlay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        locale_service::set_locale("en");
        theme::apply_theme(qApp, theme::ThemeMode::LIGHT);
    }

    void opening_shows_the_prompt() {
        Stage stage;
        stage.open({topic(1, "Graphs")}, {});
        SpotlightOverlay* overlay = stage.overlay;
        QCOMPARE(overlay->geometry(), stage.host.rect());
        QCOMPARE(overlay->scrim_alpha(), 140);
        QCOMPARE(overlay->card()->geometry().width(), 640);
        // Centred horizontally, (1200 - 640) / 2 = 280, at a fixed 120 from the top.
        QCOMPARE(overlay->card()->geometry().topLeft(), QPoint((1200 - 640) / 2, 120));
        QVERIFY(overlay->message_label()->isVisible());
        QCOMPARE(overlay->message_key(), strings::SPOTLIGHT_PROMPT);
        QVERIFY(!overlay->list()->isVisible());
        QVERIFY(overlay->input()->hasFocus());
        // Blank text counts as no query and keeps the prompt; text without a match changes the
        // message.
        stage.type("   ");
        QCOMPARE(overlay->message_key(), strings::SPOTLIGHT_PROMPT);
        stage.type("nothing like it");
        QCOMPARE(overlay->message_key(), strings::SPOTLIGHT_EMPTY_STATE);
    }

    // Results are cut at 30, so titles 00 to 29 remain out of 40. The height is capped as well:
    // two rows measure 116 in the next test, 58 each, so 348 is room for six, and the rest needs
    // the scroll bar.
    void forty_matches_list_thirty() {
        Stage stage;
        stage.open({}, numbered_items(40, "Step"));
        stage.type("step");
        QListWidget* list = stage.overlay->list();
        QCOMPARE(list->count(), 30);
        QCOMPARE(stage.overlay->results().size(), 30);
        QCOMPARE(stage.overlay->results().first().title, QString("Step 00"));
        QCOMPARE(stage.overlay->results().last().title, QString("Step 29"));
        QCOMPARE(list->height(), 348);
        QVERIFY(list->verticalScrollBar()->maximum() > 0);
        QVERIFY(!stage.overlay->message_label()->isVisible());
        // The card grew to hold the list and stays where it was placed.
        QCOMPARE(stage.overlay->card()->y(), 120);
        QVERIFY(stage.overlay->card()->height() > 348);
    }

    void selection_wraps_both_ways() {
        Stage stage;
        stage.open({}, numbered_items(2, "Pair"));
        stage.type("pair");
        QListWidget* list = stage.overlay->list();
        QCOMPARE(list->height(), 116);
        QCOMPARE(list->currentRow(), 0);
        stage.key(Qt::Key_Down);
        QCOMPARE(list->currentRow(), 1);
        stage.key(Qt::Key_Down);
        QCOMPARE(list->currentRow(), 0);
        // Matches both "Pair 00" and "Pair 01", and the selection is on the first row. From there,
        // Up has to wrap to row 1.
        stage.type("pair 0");
        QCOMPARE(list->currentRow(), 0);
        stage.type("pair");
        stage.key(Qt::Key_Up);
        QCOMPARE(list->currentRow(), 1);
        // The arrows do not reach the field.
        QCOMPARE(stage.overlay->input()->text(), QString("pair"));
    }

    void return_activates_the_selected_result() {
        Stage stage;
        stage.open({topic(7, "Pairs")}, numbered_items(2, "Pair"));
        QSignalSpy topics(stage.overlay, &SpotlightOverlay::topic_activated);
        QSignalSpy items(stage.overlay, &SpotlightOverlay::item_activated);
        // Without results Return must neither emit nor close the overlay.
        stage.type("zzz");
        stage.key(Qt::Key_Return);
        QCOMPARE(topics.count() + items.count(), 0);
        QVERIFY(!stage.overlay->is_closing());
        stage.type("pair");
        // Moves from "Pair 00" to "Pair 01", so the signal carries item id 2 and then topic id 1.
        stage.key(Qt::Key_Down);
        stage.key(Qt::Key_Return);
        QCOMPARE(items.count(), 1);
        // "pair 00", "pair 01", then the topic "pairs": the space sorts first.
        QCOMPARE(items.at(0).at(0).toLongLong(), 2);
        QCOMPARE(items.at(0).at(1).toLongLong(), 1);
        QVERIFY(stage.overlay->is_closing());
    }

    void activation_closes_before_it_emits() {
        Stage stage;
        stage.open({topic(3, "Graphs")}, {item(8, 3, "Graph search")});
        stage.type("graph");
        // "Graph search" sorts before the topic "Graphs", so row 0, clicked below, is the item and
        // item_activated is the signal to expect.
        QCOMPARE(stage.overlay->results().first().kind, QString("item"));
        bool closing_when_heard = false;
        // Records the state at the moment of the signal; checking after the click could not tell
        // which came first.
        connect(stage.overlay, &SpotlightOverlay::item_activated, stage.overlay,
                [&] { closing_when_heard = stage.overlay->is_closing(); });
        QSignalSpy closed(stage.overlay, &SpotlightOverlay::closed);
        const QListWidget* list = stage.overlay->list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        QVERIFY(closing_when_heard);
        // Closing is animated, so the overlay is hidden and the scrim back at 0 only once `closed`
        // arrives.
        QVERIFY(closed.wait(2000));
        QVERIFY(stage.overlay->isHidden());
        QCOMPARE(stage.overlay->scrim_alpha(), 0);
    }

    void escape_during_the_entrance_closes_from_where_it_is() {
        Stage stage;
        QSignalSpy closed(stage.overlay, &SpotlightOverlay::closed);
        // Bypasses Stage::open, which would wait until the entrance is over.
        stage.overlay->show_spotlight({}, {});
        QVERIFY(stage.overlay->is_entering());
        QTest::qWait(60);
        stage.key(Qt::Key_Escape);
        QVERIFY(!stage.overlay->is_entering());
        QVERIFY(stage.overlay->is_closing());
        // Below the full 140, so the closing animation took over the alpha reached so far and did
        // not jump to the end value first.
        QVERIFY(stage.overlay->scrim_alpha() < 140);
        QVERIFY(closed.wait(2000));
        // The interrupted entrance must not lead to a second `closed`.
        QCOMPARE(closed.count(), 1);
        QVERIFY(stage.overlay->isHidden());
    }

    void scrim_click_closes_card_click_does_not() {
        Stage stage;
        stage.open({}, {});
        SpotlightOverlay* overlay = stage.overlay;
        const QRect card = overlay->card()->geometry();
        // Inside the card, on the message: no list there to take the click.
        QTest::mouseClick(overlay->card(), Qt::LeftButton, {},
                          overlay->message_label()->geometry().center());
        QVERIFY(!overlay->is_closing());
        // Left of the card and below it, so the click lands on the overlay itself.
        QTest::mouseClick(overlay, Qt::LeftButton, {},
                          QPoint(card.left() - 10, card.bottom() + 40));
        QVERIFY(overlay->is_closing());
    }

    void a_narrow_overlay_centres_the_card() {
        Stage stage;
        stage.host.resize(600, 500);
        stage.open({}, {});
        // The card keeps its width of 640 in a 600 wide parent: (600 - 640) / 2 = -20, cut equally
        // on both sides.
        QCOMPARE(stage.overlay->card()->x(), -20);
        QCOMPARE(stage.overlay->card()->width(), 640);
    }

    void rows_recolour_with_the_theme() {
        Stage stage;
        stage.open({topic(1, "Graphs")}, {});
        stage.type("graphs");
        QListWidget* list = stage.overlay->list();
        // A point near the row's top edge, chosen so that the pixel shows the selection's
        // background.
        const QPoint inside = list->visualItemRect(list->item(0)).topLeft() + QPoint(30, 4);
        const auto selected_colour = [&] {
            // grab() paints the viewport anew on the spot, so the colour can be read right after a
            // theme change without waiting for a repaint.
            return list->viewport()->grab().toImage().pixelColor(inside);
        };
        QCOMPARE(selected_colour(), theme::to_color(theme::PRIMARY_CONTAINER));
        theme::apply_theme(qApp, theme::ThemeMode::DARK);
        QCOMPARE(selected_colour(), theme::to_color(theme::DARK_PRIMARY_CONTAINER));
        // Restores the theme that initTestCase set for all tests.
        theme::apply_theme(qApp, theme::ThemeMode::LIGHT);
    }
};

QTEST_MAIN(TestSpotlightOverlay)
#include "test_spotlight_overlay.moc"
