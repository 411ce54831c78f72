/*
 * Checks the topic list of the sidebar: which rows it builds, how progress, hover and selection
 * are painted, and which signals it sends. Tests push state in through calls such as set_topics,
 * update_topic_counts and select_topic, then read it back from the rows, from signal spies or from
 * pixels of the rendered window. Since set_topics rebuilds the rows, a row is looked up again by
 * its id after each reload instead of being kept as a pointer. Tests that read pixels give the
 * list a size and show it before they sample.
 */
#include "views/topic_list_widget.h"

#include "services/locale_service.h"
#include "strings.h"
#include "support/label_probes.h"
#include "support/menu_driver.h"
#include "views/components.h"
#include "views/theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// The default colour is pure red, which the pixel tests rely on when they measure the tint with
// redness().
Topic topic(qint64 id, const QString& name, const QString& color = "#FF0000",
            std::optional<QString> category = std::nullopt) {
    Topic t;
    t.id = id;
    t.name = name;
    t.color = color;
    t.category = category;
    return t;
}

// How far a pixel leans towards red: the tint of a red topic.
int redness(QColor c) {
    // White and grey give 0. Pure red at alpha 40 over white leaves red at 255 and green at 215,
    // which gives 40, well above the limit of 20 the tests use for "tinted".
    return c.red() - c.green();
}

// The colour on screen (over the list's own background) at `fraction` of the row's width.
QColor pixel_at(TopicRow* row, double fraction) {
    // Grabs the whole window rather than the row, because transparent parts of a row show what
    // lies behind it. The point is then mapped to window coordinates: a row 200 wide sampled at
    // 0.5 is read 100 pixels from its left edge, at half height. The fraction has to stay below 1
    // to hit the row.
    QWidget* top = row->window();
    const QImage image = top->grab().toImage();
    const QPoint at = row->mapTo(top, QPoint(int(row->width() * fraction), row->height() / 2));
    return image.pixelColor(at);
}

} // namespace

class TestTopicListWidget : public QObject {
    Q_OBJECT

private slots:
    void empty_list_shows_the_empty_state_below_the_scroll_area() {
        TopicListWidget list;
        list.resize(280, 600);
        // Shown before any check, as isVisible() is false for children of a window that is not
        // shown.
        list.show();
        list.set_topics({});
        QVERIFY(!list.list_container()->isVisible());
        QVERIFY(list.empty_state()->isVisible());
        list.set_topics({topic(1, "Rust")});
        QVERIFY(list.list_container()->isVisible());
        QVERIFY(!list.empty_state()->isVisible());
        // Goes back to empty, so the switch is tested in both directions and the old row must be
        // gone.
        list.set_topics({});
        QVERIFY(list.empty_state()->isVisible());
        QVERIFY(list.rows().isEmpty());
    }

    // Two different buttons lead to the same signal, hence a count of 2. click() works without the
    // list being shown.
    void buttons_request_a_new_topic() {
        TopicListWidget list;
        QSignalSpy spy(&list, &TopicListWidget::add_topic_requested);
        list.new_topic_button()->click();
        list.empty_state_link()->click();
        QCOMPARE(spy.count(), 2);
        QVERIFY(list.new_topic_button()->text().startsWith("+ "));
    }

    // The order 3, 1, 2 is sorted neither by id nor by name, so any sorting inside the list would
    // show. The topic without an id stands between the others to prove that skipping it does not
    // disturb its neighbours.
    void rows_follow_the_given_order_and_skip_topics_without_id() {
        TopicListWidget list;
        Topic unsaved;
        unsaved.name = "Draft";
        list.set_topics({topic(3, "C"), unsaved, topic(1, "A"), topic(2, "B")});
        QList<qint64> ids;
        for (TopicRow* row : list.rows())
            ids << row->topic_id();
        QCOMPARE(ids, (QList<qint64>{3, 1, 2}));
    }

    // With 0 of 0 there is no fraction to compute, and the row must stay unfilled. 5 of 4 would be
    // 1.25 and has to look the same as a full row.
    void fill_follows_progress_data() {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("left_tinted");
        QTest::addColumn<bool>("right_tinted");
        QTest::newRow("no items") << 0 << 0 << false << false;
        QTest::newRow("none done") << 0 << 4 << false << false;
        QTest::newRow("three of four") << 3 << 4 << true << false;
        QTest::newRow("all done") << 4 << 4 << true << true;
        QTest::newRow("over-counted is clamped") << 5 << 4 << true << true;
    }

    void fill_follows_progress() {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(bool, left_tinted);
        QFETCH(bool, right_tinted);
        TopicListWidget list;
        list.resize(280, 400);
        list.set_topics({topic(1, "Red topic")});
        list.show();
        // The counts arrive after the list is shown, so the row has to repaint itself.
        list.update_topic_counts(1, done, total);
        TopicRow* row = list.row(1);
        // 70 % lies inside the 3/4 band, 90 % outside it.
        QCOMPARE(redness(pixel_at(row, 0.70)) > 20, left_tinted);
        QCOMPARE(redness(pixel_at(row, 0.90)) > 20, right_tinted);
    }

    void fill_stylesheet_uses_a_hard_stop() {
        // Zero and negative progress give no gradient at all, just "transparent".
        QCOMPARE(TopicRow::progress_fill(0.0, "#102030"), QString("transparent"));
        QCOMPARE(TopicRow::progress_fill(-1.0, "#102030"), QString("transparent"));
        // "#102030" is 16, 32, 48 in decimal. The two stops lie only 0.0001 apart, which makes a
        // sharp edge at 75 % instead of a fade.
        const QString fill = TopicRow::progress_fill(0.75, "#102030");
        QVERIFY(fill.contains("stop:0.7500 rgba(16, 32, 48, 40)"));
        QVERIFY(fill.contains("stop:0.7501 transparent"));
        // Not quite done never reads as full.
        const QString almost = TopicRow::progress_fill(99999.0 / 100000, "#102030");
        // 0.99999 would round to 1.0000 at four decimals. The coloured stop is held at 0.9999, so
        // the transparent one still fits at 1.0000, the end of the gradient's range.
        QVERIFY2(almost.contains("stop:0.9999 rgba(16, 32, 48, 40)"), qPrintable(almost));
        QVERIFY2(almost.contains("stop:1.0000 transparent"), qPrintable(almost));
        // 0.29 has no exact binary form and is stored slightly below its value; it must still come
        // out as 0.2900 and not slip to 0.2899.
        QVERIFY(TopicRow::progress_fill(0.29, "#102030").contains("stop:0.2900 rgba"));
        // Full progress is a plain colour without stops, and anything above 1 is treated the same
        // way.
        QCOMPARE(TopicRow::progress_fill(1.0, "#102030"), QString("rgba(16, 32, 48, 40)"));
        QCOMPARE(TopicRow::progress_fill(2.0, "#102030"), QString("rgba(16, 32, 48, 40)"));
    }

    void hover_replaces_the_tint() {
        TopicListWidget list;
        list.resize(280, 400);
        list.set_topics({topic(1, "Red topic")});
        list.show();
        // 1 of 1 fills the whole row, so the middle is tinted before the mouse arrives and the
        // loss of the tint can be seen.
        list.update_topic_counts(1, 1, 1);
        TopicRow* row = list.row(1);
        QVERIFY(redness(pixel_at(row, 0.5)) > 20);
        QTest::mouseMove(row, QPoint(row->width() / 2, row->height() / 2));
        // The enter event arrives through the event loop, so the check is repeated until the row
        // knows the mouse is over it.
        QTRY_VERIFY(row->underMouse());
        const QColor hovered = pixel_at(row, 0.5);
        // Allows a difference of up to 5, so the hover colour need not be a perfect grey, yet
        // stays far from the tint limit of 20.
        QVERIFY2(redness(hovered) <= 5, qPrintable(hovered.name()));
    }

    void active_pill_hides_the_fill_until_deselected() {
        TopicListWidget list;
        list.resize(280, 400);
        list.set_topics({topic(1, "Red topic"), topic(2, "Other")});
        list.show();
        list.select_topic(1);
        // The counts arrive while the row is active, so they must be remembered even though they
        // are not painted.
        list.update_topic_counts(1, 1, 1);
        const QColor pill = pixel_at(list.row(1), 0.5);
        // An exact comparison: any red mixed into the pill would change the colour.
        QCOMPARE(pill, theme::to_color(theme::colors_for(false)["primary_container"]));
        list.select_topic(2);
        // No new counts are sent here; the fill comes from those stored while the row was active.
        QVERIFY(redness(pixel_at(list.row(1), 0.5)) > 20);
    }

    void clicks_and_select_topic() {
        TopicListWidget list;
        list.set_topics({topic(1, "A"), topic(2, "B")});
        QSignalSpy spy(&list, &TopicListWidget::topic_selected);

        QTest::mouseClick(list.row(1), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.last().at(0).value<qint64>(), 1);
        QVERIFY(list.row(1)->is_active());

        // A click on the active row reloads it; select_topic of the active id does nothing.
        QTest::mouseClick(list.row(1), Qt::LeftButton);
        QCOMPARE(spy.count(), 2);
        list.select_topic(1);
        QCOMPARE(spy.count(), 2);

        list.select_topic(2);
        QCOMPARE(spy.count(), 3);
        QVERIFY(!list.row(1)->is_active());
        QVERIFY(list.row(2)->is_active());

        // An id without a row changes nothing and emits nothing. The same goes for the right
        // button below, which must not select a row.
        list.select_topic(99);
        QCOMPARE(spy.count(), 3);
        QTest::mouseClick(list.row(1), Qt::RightButton);
        QCOMPARE(spy.count(), 3);
    }

    void selection_survives_a_reload_and_goes_with_its_topic() {
        TopicListWidget list;
        list.set_topics({topic(1, "A"), topic(2, "B")});
        list.select_topic(2);
        // Attached after select_topic(), so it would count only signals caused by the reloads; the
        // selection has to be restored silently.
        QSignalSpy spy(&list, &TopicListWidget::topic_selected);
        list.set_topics({topic(1, "A"), topic(2, "B")});
        QCOMPARE(list.active_id(), std::optional<qint64>(2));
        QVERIFY(list.row(2)->is_active());
        list.set_topics({topic(1, "A")});
        // When the active topic disappears the selection becomes empty and does not move to a
        // remaining row.
        QCOMPARE(list.active_id(), std::nullopt);
        QVERIFY(!list.row(1)->is_active());
        QCOMPARE(spy.count(), 0);
    }

    void clear_selection_emits_nothing() {
        TopicListWidget list;
        list.set_topics({topic(1, "A")});
        list.select_topic(1);
        QSignalSpy spy(&list, &TopicListWidget::topic_selected);
        list.clear_selection();
        QVERIFY(!list.row(1)->is_active());
        QCOMPARE(list.active_id(), std::nullopt);
        QCOMPARE(spy.count(), 0);
        // Selecting an id that is already active emits nothing, so this signal proves that
        // clear_selection() really forgot the id and did not only change how the row looks.
        list.select_topic(1);
        QCOMPARE(spy.count(), 1);
    }

    void notification_dots() {
        TopicListWidget list;
        list.set_topics({topic(1, "A"), topic(2, "B"), topic(3, "C")});
        // Each call passes the complete set of pending topics, so 2 and 3 lose their dots when the
        // next call names only 1. The id 42 has no row and is ignored.
        list.refresh_notification_dots_by_topic({2, 3, 42});
        QVERIFY(!list.row(1)->is_pending());
        QVERIFY(list.row(2)->is_pending());
        QVERIFY(list.row(3)->is_pending());
        list.refresh_notification_dots_by_topic({1});
        QVERIFY(list.row(1)->is_pending());
        QVERIFY(!list.row(2)->is_pending());
        list.update_topic_counts(77, 1, 2); // unknown ids are ignored
    }

    // A reload rebuilds the rows: the dots and the drafting spinners of the topics still
    // listed come back with them.
    void dots_and_drafting_survive_a_reload() {
        TopicListWidget list;
        list.set_topics({topic(1, "A"), topic(2, "B")});
        list.refresh_notification_dots_by_topic({2});
        // The dot and the spinner are put on different topics, so a reload that mixed up the two
        // states or the two rows would be noticed.
        list.set_drafting(1, true);
        list.set_topics({topic(1, "A"), topic(2, "B"), topic(3, "C")});
        QVERIFY(!list.row(1)->is_pending());
        QVERIFY(list.row(2)->is_pending());
        QVERIFY(!list.row(3)->is_pending());
        QVERIFY(list.row(1)->is_drafting());
        QVERIFY(!list.row(2)->is_drafting());
        // Switching the spinner off must last through a reload too, while the dot of topic 2
        // stays.
        list.set_drafting(1, false);
        list.set_topics({topic(1, "A"), topic(2, "B")});
        QVERIFY(!list.row(1)->is_drafting());
        QVERIFY(list.row(2)->is_pending());
        // A spinner started before its row exists shows once the row does.
        list.set_drafting(5, true);
        // Topic 5 was not listed when its drafting state was set, so the list has to keep states
        // for ids it has no row for.
        list.set_topics({topic(5, "E")});
        QVERIFY(list.row(5)->is_drafting());
    }

    // The name gives way: the reminder dot and the drafting spinner stay inside the sidebar,
    // and the name reads as written, tags and all.
    void long_names_elide_and_keep_the_row_inside_data() {
        // The names cover a long text in both layout directions and one with a tag, which a
        // rich-text label would swallow instead of showing.
        QTest::addColumn<QString>("name");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("long") << "Introduction to Machine Learning with Python" << Qt::LeftToRight;
        QTest::newRow("suggested") << "Data Structures and Algorithms" << Qt::LeftToRight;
        QTest::newRow("right to left")
            << "Introduction to Machine Learning with Python" << Qt::RightToLeft;
        QTest::newRow("tag") << "The <p> tag" << Qt::LeftToRight;
    }

    void long_names_elide_and_keep_the_row_inside() {
        QFETCH(QString, name);
        QFETCH(Qt::LayoutDirection, direction);
        QWidget sidebar;
        sidebar.setLayoutDirection(direction);
        sidebar.setFixedWidth(280);
        // The sidebar is the parent, so it deletes the list and also passes its layout direction
        // on to it.
        auto* list = new TopicListWidget(&sidebar);
        list->resize(280, 400);
        sidebar.show();
        list->set_topics({topic(1, name), topic(2, "Short")});
        list->refresh_notification_dots_by_topic({1});
        // Dot and spinner are both switched on for the long name, which leaves the name the least
        // room.
        list->set_drafting(1, true);
        QTRY_VERIFY(list->row(1)->isVisible());
        // Lets pending layout events run, because the positions below are read only once and not
        // retried.
        QApplication::processEvents();
        TopicRow* row = list->row(1);
        const QRect shown(QPoint(0, 0), sidebar.size());
        // The row with the short name is the reference: a long name must not make its own row
        // wider.
        QCOMPARE(row->width(), list->row(2)->width());
        QVERIFY(shown.contains(QRect(row->mapTo(&sidebar, QPoint(0, 0)), row->size())));
        for (const char* part : {"NotifDot", "DraftingSpinner"}) {
            auto* widget = row->findChild<QWidget*>(part);
            QVERIFY(widget->isVisible());
            // Positions are mapped to the sidebar, since a part can lie within its row and still
            // be cut off at the sidebar's edge.
            const QRect at(widget->mapTo(&sidebar, QPoint(0, 0)), widget->size());
            QVERIFY2(shown.contains(at), part);
        }
        auto* label = row->findChild<ElidedLabel*>("TopicRowName");
        // text() returns the full name; shortening it is a matter of display only.
        QCOMPARE(label->text(), name);
        // Only a name narrower than its label is shown in full, so the plain-text check is skipped
        // for shortened ones.
        if (QFontMetrics(label->font()).horizontalAdvance(name) < label->width())
            QVERIFY(lays_out_as_plain_text(*label, name));
    }

    void tooltip_is_the_category_label() {
        TopicListWidget list;
        // A key such as "arts_design" is turned into its label, while a missing category and an
        // empty one both give no tooltip.
        list.set_topics({topic(1, "A", "#FF0000", QString("arts_design")),
                         topic(2, "B", "#FF0000", std::nullopt),
                         topic(3, "C", "#FF0000", QString(""))});
        QCOMPARE(list.row(1)->toolTip(), QString("Arts & Design"));
        QVERIFY(list.row(2)->toolTip().isEmpty());
        QVERIFY(list.row(3)->toolTip().isEmpty());
    }

    void context_menu_requests_edit_and_delete() {
        TopicListWidget list;
        list.resize(280, 400);
        list.set_topics({topic(7, "A")});
        list.show();
        QSignalSpy edit(&list, &TopicListWidget::edit_topic_requested);
        QSignalSpy remove(&list, &TopicListWidget::delete_topic_requested);
        TopicRow* row = list.row(7);
        const QPoint at(10, 10);

        // The choice is set up before the event that opens the menu, because the counts are read
        // as soon as sendEvent() returns.
        choose_in_next_menu(locale_service::tr(strings::DIALOG_BTN_DELETE));
        // The event carries the same point twice, in row and in screen coordinates. sendEvent()
        // does not take ownership, so it can live on the stack.
        QContextMenuEvent first(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
        QApplication::sendEvent(row, &first);
        QCOMPARE(remove.count(), 1);
        QCOMPARE(remove.last().at(0).value<qint64>(), 7);
        QCOMPARE(edit.count(), 0);

        choose_in_next_menu(locale_service::tr(strings::ITEM_CARD_MENU_EDIT));
        QContextMenuEvent second(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
        QApplication::sendEvent(row, &second);
        QCOMPARE(edit.count(), 1);
        // Still 1 from the first menu, so choosing edit did not request a deletion as well.
        QCOMPARE(remove.count(), 1);
    }
};

// The widgets need the QApplication that this macro's main() creates.
QTEST_MAIN(TestTopicListWidget)
#include "test_topic_list_widget.moc"
