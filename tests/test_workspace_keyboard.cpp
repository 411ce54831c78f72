/*
 * Drives the workspace widgets with synthesized key presses and checks the result from three
 * sides: where the focus lands, which signals come out, and what the accessibility interfaces
 * report. The helpers build topics and items with predictable ids and bring a window to the active
 * state, which the focus checks depend on. Each test builds its own widgets, so what tests share
 * is process-wide: the locale, the theme and the settings file, put back before every test. Tests
 * that delete or rebuild play the owner's part by handing the widget a new list.
 */
#include "services/locale_service.h"
#include "strings.h"
#include "support/alert_recorder.h"
#include "support/items_panel_support.h"
#include "support/menu_driver.h"
#include "views/animated_controls.h"
#include "views/app_bar.h"
#include "views/circular_progress_ring.h"
#include "views/components.h"
#include "views/home_view.h"
#include "views/item_card.h"
#include "views/items_panel.h"
#include "views/theme.h"
#include "views/tip_banner.h"
#include "views/topic_list_widget.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

// The workspace driven by keyboard alone, and what assistive tools read of it.

namespace {

// Sets only id, name and colour; the other Topic fields keep their defaults.
Topic topic_of(qint64 id, const QString& name) {
    Topic t;
    t.id = id;
    t.name = name;
    t.color = "#3A5CE8";
    return t;
}

// Ids run from 100 in title order, so {"A", "B", "C"} gives 100, 101 and 102, with item_order 0, 1
// and 2. The tests look cards up by these ids, so changing the base breaks them.
QList<RoadmapItem> items_of(const QStringList& titles, qint64 topic_id = 1) {
    QList<RoadmapItem> list;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        RoadmapItem item;
        item.id = 100 + i;
        item.topic_id = topic_id;
        item.title = titles.at(i);
        item.item_order = int(i);
        item.estimated_minutes = 30;
        list << item;
    }
    return list;
}

// Qt keeps ownership of the returned interface, so callers must not delete it. It may be null for
// an object with no accessible interface, and the callers use it unchecked.
QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

QString name_of(QObject* object) {
    return accessible(object)->text(QAccessible::Name);
}

// The accessible children of `card` that are not widgets: its painted buttons, by name.
QStringList painted_button_names(ItemCard* card) {
    // Names come out in child order, which lets callers compare the whole list or take last() as
    // the exercise button.
    QStringList names;
    QAccessibleInterface* node = accessible(card);
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        // A child that is a real widget, such as the check circle, has a QObject behind it; one
        // that is merely painted has none.
        if (child->object() == nullptr)
            names << child->text(QAccessible::Name);
    }
    return names;
}

// QApplication::focusWidget() is null while no window of the application is active, so a focus
// check has to wait for activation. Returns false on timeout; callers wrap it in QVERIFY to stop
// there.
bool show_active(QWidget& widget) {
    widget.show();
    widget.activateWindow();
    return QTest::qWaitForWindowActive(&widget);
}

// Null when nothing has the focus or when the focused widget is not a card.
ItemCard* focused_card() {
    return qobject_cast<ItemCard*>(QApplication::focusWidget());
}

// Shows the panel with `titles`, their entry run to its end, in the active window.
bool show_items(ItemsPanel& panel, const QStringList& titles) {
    // Topic 1 matches the default topic_id of items_of, so the items belong to the topic on
    // display.
    panel.set_topic(topic_of(1, "Compilers"));
    if (!show_entered(panel, items_of(titles)))
        return false;
    panel.activateWindow();
    return QTest::qWaitForWindowActive(&panel);
}

} // namespace

// Qt Test runs each private slot as a test, apart from the set-up and clean-up slots; a slot
// ending in _data fills the table for the test of the same name, which then runs once per row.
class TestWorkspaceKeyboard : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first test, when qApp already exists. The right-to-left grid test
    // changes only the locale and then expects a mirrored layout.
    void initTestCase() { locale_service::follow_layout_direction(qApp); }
    // Runs before every test and every data row. English is set because most names are compared
    // with English literals, and a settings file left by an earlier test is removed; if there is
    // none, remove() just returns false.
    void init() {
        QFile::remove(QDir::homePath() + "/.config/quillmark/settings.json");
        locale_service::set_locale("en");
        theme::apply_theme(qApp, theme::ThemeMode::LIGHT);
    }
    // A failed QVERIFY or QCOMPARE returns from the test at once, so a locale reset at the end of
    // a test body could be skipped; this slot still runs.
    void cleanup() { locale_service::set_locale("en"); }

    void sidebar_rows_are_one_tab_stop_walked_by_arrows() {
        TopicListWidget list;
        list.set_topics({topic_of(1, "Rust"), topic_of(2, "Go"), topic_of(3, "Zig")});
        list.resize(280, 500);
        QVERIFY(show_active(list));
        // These pointers are used to the end of the test, which holds because the topics are not
        // set again.
        const QList<TopicRow*> rows = list.rows();
        // One row takes Tab; the others are reached by the arrows, so Tab leaves the list.
        QCOMPARE(
            std::count_if(rows.cbegin(), rows.cend(),
                          [](const TopicRow* row) { return row->focusPolicy() & Qt::TabFocus; }),
            1);
        QVERIFY(rows.first()->focusPolicy() & Qt::TabFocus);

        QSignalSpy selected(&list, &TopicListWidget::topic_selected);
        QSignalSpy removed(&list, &TopicListWidget::delete_topic_requested);
        rows.first()->setFocus();
        // keyClick sends the key to the widget it is given, not to whichever has the focus, so
        // each step names the row that should hold the focus by then.
        QTest::keyClick(rows.first(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), rows.at(1));
        QTest::keyClick(rows.at(1), Qt::Key_Down);
        QTest::keyClick(rows.at(2), Qt::Key_Down); // the last row keeps the focus
        QCOMPARE(QApplication::focusWidget(), rows.at(2));
        QTest::keyClick(rows.at(2), Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), rows.at(1));
        // The tab stop travels with the focus: the row reached by arrows gains it and the first
        // row gives it up, which keeps the count at one.
        QVERIFY(rows.at(1)->focusPolicy() & Qt::TabFocus);
        QVERIFY(!(rows.first()->focusPolicy() & Qt::TabFocus));

        QTest::keyClick(rows.at(1), Qt::Key_Return);
        QTest::keyClick(rows.at(1), Qt::Key_Space);
        // Return and Space each open the row, and the second press counts although the row is
        // already active. The id is 2, the topic of the second row.
        QCOMPARE(selected.size(), 2);
        QCOMPARE(selected.first().first().toLongLong(), 2);
        QVERIFY(rows.at(1)->is_active());
        QTest::keyClick(rows.at(1), Qt::Key_Delete);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().first().toLongLong(), 2);
    }

    void sidebar_focus_after_a_delete_data() {
        QTest::addColumn<qint64>("deleted");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<qint64>("focused"); // 0: the new-topic button
        // The casts matter: Qt Test requires each value to have exactly its column's type, and a
        // bare 2 would be an int, not a qint64.
        QTest::newRow("the next row") << qint64(2) << QList<qint64>{1, 2, 3} << qint64(3);
        QTest::newRow("the row above, after the last")
            << qint64(3) << QList<qint64>{1, 2, 3} << qint64(2);
        QTest::newRow("the new-topic button, after the only one")
            << qint64(1) << QList<qint64>{1} << qint64(0);
    }
    void sidebar_focus_after_a_delete() {
        QFETCH(qint64, deleted);
        QFETCH(QList<qint64>, ids);
        QFETCH(qint64, focused);
        // Ids start at 1, so leaving out 0 leaves nothing out and yields the full list.
        const auto topics_without = [](const QList<qint64>& ids, qint64 left_out) {
            QList<Topic> topics;
            for (const qint64 id : ids)
                if (id != left_out)
                    topics << topic_of(id, QString("Topic %1").arg(id));
            return topics;
        };
        TopicListWidget list;
        list.set_topics(topics_without(ids, 0));
        list.resize(280, 500);
        QVERIFY(show_active(list));
        // The row about to go must hold the focus first. Setting the topics again without it is
        // how the list learns of the delete: with 1, 2, 3 and 2 deleted, the focus should pass to
        // 3.
        list.row(deleted)->setFocus();
        list.set_topics(topics_without(ids, deleted));
        // The two branches have different pointer types; the cast gives the conditional a common
        // one.
        QWidget* expected =
            focused == 0 ? static_cast<QWidget*>(list.new_topic_button()) : list.row(focused);
        QCOMPARE(QApplication::focusWidget(), expected);
        // Focus alone is not enough: the row that inherits it must also become the tab stop, or
        // Tab could not come back to it.
        if (focused != 0)
            QVERIFY(list.row(focused)->focusPolicy() & Qt::TabFocus);
    }

    void sidebar_row_is_a_selectable_list_item_named_with_its_share() {
        TopicListWidget list;
        list.set_topics({topic_of(1, "Rust"), topic_of(2, "Go")});
        // Topic 1 has 2 of its 5 items done, which gives the "2 of 5 done" in the name below.
        list.update_topic_counts(1, 2, 5);
        TopicRow* rust = list.row(1);
        QAccessibleInterface* node = accessible(rust);
        QCOMPARE(node->role(), QAccessible::ListItem);
        QCOMPARE(node->text(QAccessible::Name), QString("Rust, 2 of 5 done"));
        QVERIFY(node->state().selectable);
        QVERIFY(!node->state().selected);
        list.select_topic(1);
        // state() returns a snapshot by value, so it is asked for again after the selection
        // instead of being kept.
        QVERIFY(node->state().selected);
        QVERIFY(!accessible(list.row(2))->state().selected);
        QVERIFY(accessible(rust)->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));

        locale_service::set_locale("ar");
        // The same interface is read after the switch, so the name has to follow the locale
        // without the row being rebuilt.
        const QString arabic = node->text(QAccessible::Name);
        // Checks fragments, not the whole sentence: the topic's own name stays, an Arabic word
        // appears and the English joining word is gone.
        QVERIFY2(arabic.contains("Rust") && arabic.contains(QString::fromUtf8("مكتملة")) &&
                     !arabic.contains(" of "),
                 qPrintable(arabic));
    }

    // The list is never shown: an accessible press must work without focus, an active window or a
    // key event.
    void a_screen_readers_press_opens_the_row() {
        TopicListWidget list;
        list.set_topics({topic_of(1, "Rust")});
        QSignalSpy selected(&list, &TopicListWidget::topic_selected);
        accessible(list.row(1))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(selected.size(), 1);
    }

    void items_column_by_keyboard() {
        ItemsPanel panel;
        QVERIFY(show_items(panel, {"Lexer", "Parser", "Checker"}));
        QSignalSpy toggled(&panel, &ItemsPanel::item_toggled);
        QSignalSpy opened(&panel, &ItemsPanel::open_item_requested);
        QSignalSpy reordered(&panel, &ItemsPanel::reorder_item_requested);
        QSignalSpy removed(&panel, &ItemsPanel::delete_item_requested);

        panel.card(100)->setFocus();
        QTest::keyClick(panel.card(100), Qt::Key_Down);
        QCOMPARE(focused_card(), panel.card(101));
        QTest::keyClick(panel.card(101), Qt::Key_Space);
        QCOMPARE(toggled.size(), 1);
        // The signal carries the item's id and its new state.
        QCOMPARE(toggled.first(), QVariantList({qint64(101), true}));
        // The card shows the change at once, before any new items reach the panel.
        QVERIFY(panel.card(101)->is_done());
        QTest::keyClick(panel.card(101), Qt::Key_Return);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toLongLong(), 101);
        // The panel only asks for the move and leaves the cards where they are. That is why Up
        // from 101 still reaches 100 afterwards; had 101 already moved below 102, Up would land on
        // 102.
        QTest::keyClick(panel.card(101), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(reordered.size(), 1);
        QCOMPARE(reordered.first(), QVariantList({qint64(101), 1}));
        // The first card has no way up: Ctrl+Up there asks nothing.
        QTest::keyClick(panel.card(101), Qt::Key_Up);
        QCOMPARE(focused_card(), panel.card(100));
        QTest::keyClick(panel.card(100), Qt::Key_Up, Qt::ControlModifier);
        // The count is still 1, from the earlier Ctrl+Down.
        QCOMPARE(reordered.size(), 1);
        QTest::keyClick(panel.card(100), Qt::Key_Delete);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().first().toLongLong(), 100);
    }

    // The Menu key and Shift+F10 open the focused card's or row's menu; its Edit entry asks for
    // that card's or row's editor.
    void menu_keys_open_the_menu_data() {
        // Key and modifiers travel through the table as plain ints and are cast back to the Qt
        // types when pressed.
        QTest::addColumn<bool>("on_card");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("card, Menu") << true << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("card, Shift+F10") << true << int(Qt::Key_F10) << int(Qt::ShiftModifier);
        QTest::newRow("row, Menu") << false << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("row, Shift+F10") << false << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
    void menu_keys_open_the_menu() {
        QFETCH(bool, on_card);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        // Cards and rows share this label, so one lookup in the current locale serves both
        // branches.
        const QString edit = locale_service::tr(strings::ITEM_CARD_MENU_EDIT);
        const auto press = [&](QWidget* target) {
            target->setFocus();
            // Must come before the key press, since it applies to the next menu to open. A menu
            // run with exec() would keep keyClick from returning until it closed, too late to
            // choose anything.
            choose_in_next_menu(edit);
            QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        };
        if (on_card) {
            ItemsPanel panel;
            QVERIFY(show_items(panel, {"Lexer", "Parser"}));
            QSignalSpy edited(&panel, &ItemsPanel::edit_item_requested);
            press(panel.card(101));
            QCOMPARE(edited.size(), 1);
            QCOMPARE(edited.first().first().toLongLong(), 101);
        } else {
            TopicListWidget list;
            list.set_topics({topic_of(1, "Rust"), topic_of(2, "Go")});
            list.resize(280, 500);
            QVERIFY(show_active(list));
            QSignalSpy edited(&list, &TopicListWidget::edit_topic_requested);
            press(list.rows().at(1));
            QCOMPARE(edited.size(), 1);
            QCOMPARE(edited.first().first().toLongLong(), 2);
        }
    }

    void focus_after_a_delete_data() {
        QTest::addColumn<qint64>("deleted");
        QTest::addColumn<QStringList>("titles");
        // An empty title means that the add button should have the focus.
        QTest::addColumn<QString>("focused");
        QTest::newRow("the next card") << qint64(101) << QStringList{"A", "B", "C"} << "C";
        QTest::newRow("the card above, after the last")
            << qint64(102) << QStringList{"A", "B", "C"} << "B";
        QTest::newRow("the add button, after the only one")
            << qint64(100) << QStringList{"A"} << "";
    }
    void focus_after_a_delete() {
        QFETCH(qint64, deleted);
        QFETCH(QStringList, titles);
        QFETCH(QString, focused);
        ItemsPanel panel;
        QVERIFY(show_items(panel, titles));
        panel.card(deleted)->setFocus();
        QCOMPARE(focused_card(), panel.card(deleted));
        // Rebuilding from the same titles and then removing one keeps the surviving ids: without
        // 101, the list holds 100 and 102, so "C" is still card 102 and not a renumbered 101.
        QList<RoadmapItem> remaining = items_of(titles);
        remaining.removeIf([deleted](const RoadmapItem& item) { return item.id == deleted; });
        panel.update_items(remaining, {});
        if (focused.isEmpty()) {
            QCOMPARE(QApplication::focusWidget(), panel.add_button());
        } else {
            // Stops the test here if no card has the focus, before title() is called on a null
            // pointer.
            QVERIFY(focused_card() != nullptr);
            QCOMPARE(focused_card()->title().text(), focused);
        }
    }

    void item_card_names_in_english_and_arabic() {
        ComprehensionTask task;
        task.body = "Write a tokenizer.";
        RoadmapItem item = items_of({"Lexer"}).first();
        ItemCard card(item, false, false, task);
        // No layout or window sizes this card, so it gets the height it asks for at a width of
        // 600.
        card.resize(600, card.heightForWidth(600));
        QAccessibleInterface* node = accessible(&card);
        QCOMPARE(node->role(), QAccessible::ListItem);
        QCOMPARE(node->text(QAccessible::Name), QString("Lexer"));
        QCOMPARE(painted_button_names(&card),
                 QStringList({"Move Lexer up", "Move Lexer down", "More actions for Lexer",
                              "Show the exercise for Lexer"}));
        // The button's name states what a press would do, so it changes from "Show" to "Hide" once
        // the exercise is open.
        card.toggle_task();
        QCOMPARE(painted_button_names(&card).last(), QString("Hide the exercise for Lexer"));

        // The check circle is a widget with an interface of its own, so it is absent from the
        // painted names. It carries the bare title as its name and reports being done through its
        // checked state.
        QAccessibleInterface* check = accessible(card.check_circle());
        QCOMPARE(check->role(), QAccessible::CheckBox);
        QCOMPARE(check->text(QAccessible::Name), QString("Lexer"));
        QVERIFY(check->state().checkable);
        QVERIFY(!check->state().checked);
        QSignalSpy toggled(&card, &ItemCard::item_toggled);
        // Toggling through the accessibility action must have the full effect of a user's toggle:
        // the state changes and the card emits its signal exactly once.
        check->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(check->state().checked);
        QCOMPARE(toggled.size(), 1);

        locale_service::set_locale("ar");
        const QStringList arabic = painted_button_names(&card);
        QCOMPARE(arabic.size(), 4);
        // Each translated name must still say which item it acts on, with none of the English
        // wording left around the title.
        for (const QString& name : arabic)
            QVERIFY2(name.contains("Lexer") && !name.contains("Move") && !name.contains("for"),
                     qPrintable(name));
        QVERIFY(arabic.last().contains(QString::fromUtf8("تمرين")));
    }

    void home_cards_are_named_buttons_walked_by_arrows() {
        HomeView home;
        home.resize(1000, 700);
        // All five items belong to topic 1 and two are marked done, so Rust reads "2 of 5 done"
        // and 2 / 5 gives the 40% in its description.
        QList<RoadmapItem> items = items_of({"a", "b", "c", "d", "e"}, 1);
        items[0].is_done = true;
        items[1].is_done = true;
        home.set_data({topic_of(1, "Rust"), topic_of(2, "Go")}, items);
        QVERIFY(show_active(home));
        const QList<TopicCard*> cards = home.cards();
        QCOMPARE(cards.size(), 2);
        QAccessibleInterface* node = accessible(cards.first());
        QCOMPARE(node->role(), QAccessible::Button);
        QCOMPARE(node->text(QAccessible::Name), QString("Rust, 2 of 5 done"));
        QCOMPARE(node->text(QAccessible::Description), QString("40%"));
        QVERIFY(cards.first()->focusPolicy() & Qt::TabFocus);

        QSignalSpy selected(&home, &HomeView::topic_selected);
        cards.first()->setFocus();
        QTest::keyClick(cards.first(), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), cards.at(1));
        QTest::keyClick(cards.at(1), Qt::Key_Return);
        QCOMPARE(selected.size(), 1);
        // Id 2 shows that Return opened the card reached by the arrow, not the one focused first.
        QCOMPARE(selected.first().first().toLongLong(), 2);
    }

    void home_grid_keeps_the_focus_across_a_rebuild() {
        HomeView home;
        home.resize(1000, 700);
        const QList<Topic> topics = {topic_of(1, "Rust"), topic_of(2, "Go"), topic_of(3, "Zig")};
        home.set_data(topics, {});
        QVERIFY(show_active(home));
        home.cards().at(1)->setFocus();
        // New items for topic 3 rebuild the grid while Go has the focus. The cards are fetched
        // again after each set_data, since a rebuild may replace the old ones.
        home.set_data(topics, items_of({"a"}, 3));
        QCOMPARE(QApplication::focusWidget(), home.cards().at(1));
        // Go goes away while focused, leaving Rust and Zig. The focus keeps its position, index 1,
        // as its topic no longer exists.
        home.set_data({topics.at(0), topics.at(2)}, {});
        QCOMPARE(QApplication::focusWidget(), home.cards().at(1)); // Zig, now in Go's place
        QCOMPARE(home.cards().at(1)->topic_id(), 3);
    }

    void right_to_left_grid_follows_the_screen() {
        locale_service::set_locale("ar");
        HomeView home;
        home.resize(1000, 700);
        home.set_data({topic_of(1, "Rust"), topic_of(2, "Go")}, {});
        QVERIFY(show_active(home));
        const QList<TopicCard*> cards = home.cards();
        // In a right-to-left layout the first card sits furthest right, so its x is the larger
        // one.
        QVERIFY(cards.first()->x() > cards.at(1)->x());
        cards.first()->setFocus();
        // Left moves on to the next card here, where a left-to-right grid uses Right: the arrows
        // follow what is seen, not the list order.
        QTest::keyClick(cards.first(), Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), cards.at(1));
    }

    void ring_reports_its_value() {
        CircularProgressRing ring;
        ring.set_progress(0.37, false);
        QAccessibleInterface* node = accessible(&ring);
        QCOMPARE(node->role(), QAccessible::ProgressBar);
        // Progress is set as a fraction but reported on a scale to 100, so 0.37 reads as 37. It is
        // read right after set_progress, with no wait for an animation.
        QCOMPARE(node->valueInterface()->currentValue().toInt(), 37);
        QCOMPARE(node->valueInterface()->maximumValue().toInt(), 100);
    }

    void app_bar_buttons_are_named_and_reachable() {
        AppBar bar;
        const QList<std::pair<QWidget*, QString>> expected = {
            {bar.settings_button(), "Settings"},
            {bar.avatar_button(), "Account"},
            {bar.drawer_toggle(), "Hide topics"},
            {bar.window_controls()->close_button(), "Close"},
            {bar.window_controls()->minimize_button(), "Minimise"},
            {bar.window_controls()->zoom_button(), "Maximise"},
            {bar.brand(), "Quillmark"},
        };
        for (const auto& [widget, name] : expected) {
            QCOMPARE(name_of(widget), name);
            QVERIFY2(widget->focusPolicy() & Qt::TabFocus, qPrintable(name));
        }
        // The name describes the next action, so one click turns "Hide topics" into "Show topics".
        bar.drawer_toggle()->click();
        QCOMPARE(name_of(bar.drawer_toggle()), QString("Show topics"));

        QSignalSpy search(&bar, &AppBar::spotlight_requested);
        QSignalSpy home(&bar, &AppBar::home_requested);
        QTest::keyClick(bar.search_field(), Qt::Key_Return);
        QTest::keyClick(bar.brand(), Qt::Key_Space);
        QCOMPARE(search.size(), 1);
        QCOMPARE(home.size(), 1);

        locale_service::set_locale("he");
        // The brand is left out because its name is not expected to change with the locale.
        for (const auto& [widget, name] : expected)
            if (widget != bar.brand())
                QVERIFY2(name_of(widget) != name && !name_of(widget).isEmpty(),
                         qPrintable(name_of(widget)));
    }

    void tip_banner_buttons_are_named() {
        TipBanner banner;
        QCOMPARE(name_of(banner.next_button()), QString("Next tip"));
        QCOMPARE(name_of(banner.dismiss_button()), QString("Dismiss this tip"));
        // The banner was built in English, so this also checks that an existing button is renamed
        // when the locale changes.
        locale_service::set_locale("ar");
        QCOMPARE(name_of(banner.dismiss_button()), QString::fromUtf8("تجاهل هذه النصيحة"));
    }

    void error_toast_is_an_alert() {
        QWidget host;
        host.resize(400, 300);
        // The recorder has to exist before the toast, because the alert is expected from
        // constructing the toast alone: nothing is shown or called on it afterwards.
        AlertRecorder alerts;
        // The host is the toast's parent and deletes it if it still exists when the host goes out
        // of scope.
        auto* toast = new ErrorToast("Could not save", &host);
        QAccessibleInterface* node = accessible(toast);
        QCOMPARE(node->role(), QAccessible::AlertMessage);
        QCOMPARE(node->text(QAccessible::Name), QString("Could not save"));
        // Comparing the whole list also rules out a repeated announcement.
        QCOMPARE(alerts.spoken(), QStringList{"Could not save"});
    }
};

// Supplies main(), which creates the QApplication and runs the slots. The .moc include after it is
// needed because a Q_OBJECT class defined in a .cpp file has its meta-object code compiled in that
// same file.
QTEST_MAIN(TestWorkspaceKeyboard)
#include "test_workspace_keyboard.moc"
