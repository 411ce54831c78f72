/*
 * Drives an ItemsPanel through its public calls and simulated clicks, and checks its labels,
 * filters, signals, animations and the cards it builds. Most tests hand it a list made by
 * items_of() or n_items(), act on a card or chip, then read the panel back or count signals with a
 * spy. set_items() brings a new list with a fresh entry animation and the All filter, while
 * update_items() and set_item_done() change the list in place. Cards exist only near the visible
 * part of the column, so card() can return null for an item the panel holds. init() resets
 * language and theme, which some tests change.
 */
#include "views/items_panel.h"

#include "services/categories.h"
#include "services/locale_service.h"
#include "services/preferences.h"
#include "strings.h"
#include "support/items_panel_support.h"
#include "support/label_probes.h"
#include "support/theme_probes.h"
#include "views/animated_controls.h"
#include "views/components.h"
#include "views/item_card.h"
#include "views/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

// QTest::addColumn() accepts only types known to the meta-type system, and category_label_data()
// has a column of this type.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Qt's own value for a widget whose maximum size is not limited. A card that has finished entering
// must be back at it, or its height would stay clamped.
constexpr int NO_MAXIMUM = 16777215;

// Ids start at 100 and follow the list, so an item's index is its id minus 100; several tests rely
// on this. The done list may be shorter than the minutes, and items past its end are open.
QList<RoadmapItem> items_of(const QList<int>& minutes, const QList<bool>& done = {}) {
    QList<RoadmapItem> list;
    for (int i = 0; i < minutes.size(); ++i) {
        RoadmapItem item;
        item.id = 100 + i;
        item.topic_id = 1;
        item.title = QString("Step %1").arg(i + 1);
        item.item_order = i;
        item.estimated_minutes = minutes.at(i);
        item.is_done = i < done.size() && done.at(i);
        list << item;
    }
    return list;
}

QList<RoadmapItem> n_items(int n) {
    return items_of(QList<int>(n, 30));
}

// The id matches the topic_id that items_of() gives its items.
Topic topic(std::optional<QString> category = std::nullopt) {
    Topic t;
    t.id = 1;
    t.name = "Data Structures";
    t.color = "#E8453C";
    t.category = category;
    return t;
}

// isHidden() reports a card's own hidden flag, so this also works on a panel that was never shown,
// where isVisible() would be false for each card.
QStringList visible_titles(const ItemsPanel& panel) {
    QStringList titles;
    for (ItemCard* card : panel.cards())
        if (!card->isHidden())
            titles << card->title().text();
    return titles;
}

} // namespace

class TestItemsPanel : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test. The language test expects the layout direction to turn with
    // the locale.
    void initTestCase() { locale_service::follow_layout_direction(qApp); }

    // Runs before each test and each data row. The theme test ends in dark mode, and a check that
    // fails after the switch to Arabic would leave that language set for the tests that follow.
    void init() {
        QFile::remove(QDir::homePath() + "/.config/quillmark/settings.json");
        locale_service::set_locale("en");
        theme::apply_theme(qApp, theme::ThemeMode::LIGHT);
    }

    void time_badge_data() {
        QTest::addColumn<QList<int>>("minutes");
        QTest::addColumn<QString>("expected");
        // The minutes are summed before formatting: 25 + 20 + 15 is 60, a whole hour, so the
        // minutes part is left out.
        QTest::newRow("whole hour") << QList<int>{25, 20, 15} << "\u23F1 1h";
        QTest::newRow("hour and minutes") << QList<int>{65} << "\u23F1 1h 5m";
        QTest::newRow("under an hour") << QList<int>{45} << "\u23F1 45 min";
        QTest::newRow("just under an hour") << QList<int>{30, 29} << "\u23F1 59 min";
        QTest::newRow("hours") << QList<int>{60, 60, 5} << "\u23F1 2h 5m";
        // Items without time still give a badge of zero minutes, unlike an empty list, which gives
        // no text.
        QTest::newRow("items of no time") << QList<int>{0, 0} << "\u23F1 0 min";
        QTest::newRow("no items") << QList<int>{} << "";
    }

    // Checks the text twice, from the function called without a panel and from the badge of a
    // panel given the same items, so the two cannot drift apart.
    void time_badge() {
        QFETCH(QList<int>, minutes);
        QFETCH(QString, expected);
        QCOMPARE(ItemsPanel::time_badge_text(items_of(minutes)), expected);
        ItemsPanel panel;
        panel.set_items(items_of(minutes));
        QCOMPARE(panel.time_badge()->text(), expected);
        // An empty badge is not drawn as an empty outline.
        QCOMPARE(panel.time_badge()->isHidden(), expected.isEmpty());
    }

    void category_label_data() {
        QTest::addColumn<std::optional<QString>>("category");
        QTest::addColumn<QString>("expected");
        const categories::Category known = categories::CATEGORIES.first();
        QTest::newRow("known") << std::optional<QString>(known.slug) << known.label;
        // A slug that is not in the list of categories is shown as it is, so the label does not
        // lose it.
        QTest::newRow("unknown") << std::optional<QString>("space-travel") << "space-travel";
        QTest::newRow("empty") << std::optional<QString>("") << "";
        QTest::newRow("absent") << std::optional<QString>() << "";
    }

    void category_label() {
        QFETCH(std::optional<QString>, category);
        QFETCH(QString, expected);
        ItemsPanel panel;
        // Before a topic is set the name label holds a placeholder, and set_topic() has to replace
        // it.
        QCOMPARE(panel.name_label()->text(), QString("Select a topic"));
        panel.set_topic(topic(category));
        QCOMPARE(panel.name_label()->text(), QString("Data Structures"));
        QCOMPARE(panel.category_label()->text(), expected);
        QCOMPARE(panel.category_label()->isHidden(), expected.isEmpty());
        QVERIFY(panel.progress_bar()->styleSheet().contains("#E8453C"));
    }

    void topic_name_shows_as_written() {
        ItemsPanel panel;
        panel.resize(900, 600);
        panel.show();
        Topic tagged = topic();
        // A QLabel left to detect its format takes text with a known tag for rich text and would
        // swallow the tag.
        tagged.name = "The <p> tag";
        panel.set_topic(tagged);
        QVERIFY(lays_out_as_plain_text(*panel.name_label(), tagged.name));
    }

    void empty_topic_shows_the_empty_state() {
        ItemsPanel panel;
        panel.resize(900, 700);
        panel.show();
        panel.set_topic(topic());
        panel.set_items({});
        // isVisible() is true only when the parents are shown too, which is why this test shows
        // the panel first.
        QVERIFY(panel.empty_state()->isVisible());
        QVERIFY(!panel.scroll_area()->isVisible());
        // The maximum stays at 1 for an empty list because a QProgressBar with both ends at 0
        // shows a busy indicator instead of an empty bar.
        QCOMPARE(panel.progress_bar()->maximum(), 1);
        QCOMPARE(panel.progress_bar()->value(), 0);
        QVERIFY(panel.cards().isEmpty());
    }

    void a_new_list_arrives_under_all() {
        ItemsPanel panel;
        panel.set_items(items_of({10, 20}, {true, false}));
        QTest::mouseClick(panel.filter_chip("Done"), Qt::LeftButton);
        // Filters and chips are looked up by these fixed names, not by the text on the chip, which
        // gains a tick mark when checked and changes with the language.
        QCOMPARE(panel.filter(), QString("Done"));
        QCOMPARE(visible_titles(panel), QStringList{"Step 1"});
        QCOMPARE(panel.filter_chip("Done")->text(), QString("\u2713 Done"));
        QCOMPARE(panel.filter_chip("All")->text(), QString("All"));
        // A click on the checked chip leaves it checked.
        QTest::mouseClick(panel.filter_chip("Done"), Qt::LeftButton);
        QVERIFY(panel.filter_chip("Done")->isChecked());

        // The new list has no done items, so keeping the Done filter would show nothing. The chip
        // states and their tick marks must change together with the filter.
        panel.set_items(items_of({10, 20, 30}));
        QCOMPARE(panel.filter(), QString("All"));
        QVERIFY(panel.filter_chip("All")->isChecked());
        QVERIFY(!panel.filter_chip("Done")->isChecked());
        QCOMPARE(panel.filter_chip("All")->text(), QString("\u2713 All"));
        QCOMPARE(panel.filter_chip("Done")->text(), QString("Done"));
        QCOMPARE(visible_titles(panel), (QStringList{"Step 1", "Step 2", "Step 3"}));
    }

    void done_filter_without_done_items_shows_the_empty_state() {
        ItemsPanel panel;
        panel.resize(900, 700);
        panel.show();
        // The list is not empty here but the filter lets nothing through, and the panel treats
        // both cases alike. Returning to All must undo it.
        panel.set_items(items_of({10, 20}));
        QTest::mouseClick(panel.filter_chip("Done"), Qt::LeftButton);
        QVERIFY(panel.empty_state()->isVisible());
        QVERIFY(!panel.scroll_area()->isVisible());
        QTest::mouseClick(panel.filter_chip("All"), Qt::LeftButton);
        QVERIFY(!panel.empty_state()->isVisible());
    }

    void ticking_the_last_open_item_under_to_do_empties_the_column() {
        ItemsPanel panel;
        QVERIFY(show_entered(panel, items_of({10, 20}, {true, false})));
        // Jumps to the end of the animation started by the first list, so the bar rests at one
        // done item and the later climb to 2 starts from a known value.
        panel.progress_animation()->setCurrentTime(panel.progress_animation()->duration());
        QCOMPARE(panel.progress_bar()->value(), 1);
        QTest::mouseClick(panel.filter_chip("To Do"), Qt::LeftButton);
        QCOMPARE(visible_titles(panel), QStringList{"Step 2"});

        // The panel has updated itself by the time it reports the tick.
        bool updated_first = false;
        // Sender and receiver share a thread, so the lambda runs inside the emission and records
        // the panel's state at that moment. Checking after the click could not tell whether the
        // update came before or after the signal.
        connect(&panel, &ItemsPanel::item_toggled, this, [&](qint64, bool) {
            updated_first = panel.items().at(1).is_done && panel.empty_state()->isVisible();
        });
        QSignalSpy toggled(&panel, &ItemsPanel::item_toggled);
        QSignalSpy opened(&panel, &ItemsPanel::open_item_requested);
        QTest::mouseClick(panel.card(101)->check_circle(), Qt::LeftButton);
        QCOMPARE(toggled.size(), 1);
        QCOMPARE(toggled.at(0).at(0).toLongLong(), 101);
        QCOMPARE(toggled.at(0).at(1).toBool(), true);
        // The circle lies on the card, and a click on it must not also count as a click that opens
        // the item.
        QVERIFY(opened.isEmpty());
        QVERIFY(updated_first);
        QVERIFY(panel.empty_state()->isVisible());
        QVERIFY(!panel.scroll_area()->isVisible());
        // The bar animates to full over 500 ms.
        QCOMPARE(panel.progress_animation()->state(), QAbstractAnimation::Running);
        QCOMPARE(panel.progress_animation()->duration(), 500);
        QCOMPARE(panel.progress_animation()->endValue().toInt(), 2);
        QCOMPARE(panel.progress_bar()->maximum(), 2);
        // The value arrives through the running animation, so this turns the event loop until it
        // does or the wait times out.
        QTRY_COMPARE(panel.progress_bar()->value(), 2);
    }

    // The signals report ticks made by the user. A change set from code must reach the list,
    // filter, card and bar without coming back to the caller as another tick.
    void set_item_done_updates_without_a_signal() {
        ItemsPanel panel;
        panel.set_items(items_of({10, 20}));
        QTest::mouseClick(panel.filter_chip("To Do"), Qt::LeftButton);
        QSignalSpy toggled(&panel, &ItemsPanel::item_toggled);
        // The card is watched as well, since it could emit its own signal when its state is set
        // even if the panel kept quiet.
        QSignalSpy card_toggled(panel.card(100), &ItemCard::item_toggled);
        panel.set_item_done(100, true);
        QVERIFY(toggled.isEmpty());
        QVERIFY(card_toggled.isEmpty());
        QVERIFY(panel.items().at(0).is_done);
        QCOMPARE(visible_titles(panel), QStringList{"Step 2"});
        // One of two items is done. The target is read from the animation, so the test need not
        // wait for the bar.
        QCOMPARE(panel.progress_animation()->endValue().toInt(), 1);
        QTest::mouseClick(panel.filter_chip("All"), Qt::LeftButton);
        QVERIFY(panel.card(100)->is_done());
        QVERIFY(!panel.card(101)->is_done());
        // The first item was ticked while the filter removed its card; this one stays in view
        // under All, so its existing card has to change.
        panel.set_item_done(101, true);
        QVERIFY(panel.card(101)->is_done());
        QVERIFY(toggled.isEmpty());
        panel.set_item_done(999, true); // unknown ids change nothing
        QCOMPARE(panel.items().size(), 2);
    }

    void first_and_last_move_buttons_are_disabled_in_every_filter_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<qint64>>("shown");
        QTest::newRow("all") << "All" << QList<qint64>{100, 101, 102};
        // Item 101 is the lone card here, first and last among those shown, yet both its buttons
        // work because it has a neighbour on either side in the whole list.
        QTest::newRow("to do") << "To Do" << QList<qint64>{101};
        QTest::newRow("done") << "Done" << QList<qint64>{100, 102};
    }

    // The buttons follow the card's place in the whole list, not among the cards shown.
    void first_and_last_move_buttons_are_disabled_in_every_filter() {
        QFETCH(QString, filter);
        QFETCH(QList<qint64>, shown);
        ItemsPanel panel;
        panel.set_items(items_of({10, 20, 30}, {true, false, true}));
        QTest::mouseClick(panel.filter_chip(filter), Qt::LeftButton);
        QList<qint64> ids;
        for (ItemCard* card : panel.cards()) {
            const qint64 id = *card->item_id();
            ids << id;
            QCOMPARE(card->up_button().is_enabled(), id != 100);
            QCOMPARE(card->down_button().is_enabled(), id != 102);
        }
        QCOMPARE(ids, shown);

        // A single item is both first and last, so neither button has anywhere to move it.
        panel.set_items(items_of({10}));
        QVERIFY(!panel.cards().at(0)->up_button().is_enabled());
        QVERIFY(!panel.cards().at(0)->down_button().is_enabled());
    }

    void requests_are_forwarded() {
        ItemsPanel panel;
        QVERIFY(show_entered(panel, items_of({10, 20})));
        QSignalSpy opened(&panel, &ItemsPanel::open_item_requested);
        QSignalSpy toggled(&panel, &ItemsPanel::item_toggled);
        QSignalSpy reorder(&panel, &ItemsPanel::reorder_item_requested);
        QSignalSpy add(&panel, &ItemsPanel::add_item_requested);

        ItemCard* second = panel.card(101);
        // The point near the left edge misses the circle and the move buttons, so the click counts
        // as one on the card itself.
        QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(6, second->height() / 2));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toLongLong(), 101);
        QVERIFY(toggled.isEmpty());

        // The click goes to the card with a point in the card's own coordinates, because the move
        // buttons are areas of the card with a rect.
        QTest::mouseClick(second, Qt::LeftButton, {}, second->up_button().rect().center());
        ItemCard* first = panel.card(100);
        // This needs 100 still to be first. Had the first request moved the cards, 100 would be
        // last with its down button disabled. The panel asks for a move and leaves the order to
        // its owner.
        QTest::mouseClick(first, Qt::LeftButton, {}, first->down_button().rect().center());
        QCOMPARE(reorder.size(), 2);
        QCOMPARE(reorder.at(0), (QList<QVariant>{qint64(101), -1}));
        QCOMPARE(reorder.at(1), (QList<QVariant>{qint64(100), 1}));

        QTest::mouseClick(panel.add_button(), Qt::LeftButton);
        // Emptying the list brings up the empty state, whose own button must send the same request
        // as the round one.
        panel.set_items({});
        QTest::mouseClick(panel.empty_add_button(), Qt::LeftButton);
        QCOMPARE(add.size(), 2);
        // Still the one click from the start: neither the move buttons nor the add buttons opened
        // an item.
        QCOMPARE(opened.size(), 1);
    }

    // Every card in view enters (here all 21): the 21st starts 900 ms after the first, and each
    // ends with its height unbounded and its shadow drawn.
    void cards_enter_one_after_another() {
        ItemsPanel panel;
        panel.resize(900, 2000);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.set_items(n_items(21));
        QVariantAnimation* cascade = panel.entry_animation();
        // The last of 21 cards starts after 20 steps of 45 ms and takes 260 ms, which makes 1160
        // ms.
        QCOMPARE(cascade->duration(), 20 * 45 + 260);
        // With the animation paused the clock cannot move it, so the times set below give the same
        // state on a slow machine.
        cascade->pause();
        const QList<ItemCard*> cards = panel.cards();
        for (ItemCard* card : cards) {
            QCOMPARE(card->maximumHeight(), 0);
            QCOMPARE(card->entry_opacity(), 0.0);
        }
        // The first card is halfway through its 260 ms and past half opacity, so the curve is
        // quicker at the start. The second began at 45 ms, and the fourth waits until 135 ms.
        cascade->setCurrentTime(130);
        QVERIFY(cards.at(0)->maximumHeight() > 0);
        QVERIFY(cards.at(0)->entry_opacity() > 0.5 && cards.at(0)->entry_opacity() < 1.0);
        QVERIFY(cards.at(1)->entry_opacity() > 0.0);
        QCOMPARE(cards.at(3)->maximumHeight(), 0);

        // One millisecond before the last card starts at 900 ms. The first finished at 260 ms and
        // already has its height limit lifted and its shadow on.
        cascade->setCurrentTime(899);
        QCOMPARE(cards.at(20)->maximumHeight(), 0);
        QCOMPARE(cards.at(0)->maximumHeight(), NO_MAXIMUM);
        QVERIFY(cards.at(0)->has_shadow());
        QVERIFY(!cards.at(20)->has_shadow());
        // The last card is 60 ms into its entry, so its height is limited but no longer zero.
        cascade->setCurrentTime(960);
        QVERIFY(cards.at(20)->maximumHeight() > 0);
        QVERIFY(cards.at(20)->maximumHeight() < NO_MAXIMUM);

        cascade->setCurrentTime(cascade->duration());
        for (ItemCard* card : cards) {
            QCOMPARE(card->maximumHeight(), NO_MAXIMUM);
            QCOMPARE(card->entry_opacity(), 1.0);
            QVERIFY(card->has_shadow());
        }
        // The column paints the shadow: darker just below a card than between far cards.
        QCoreApplication::processEvents();
        const QImage image = panel.grab().toImage();
        ItemCard* first = cards.at(0);
        // A card's height is the first row below it, so this point lies two rows further down,
        // within the 10 px gap to the next card where the column's paint shows.
        const QPoint below = first->mapTo(&panel, QPoint(first->width() / 2, first->height() + 2));
        const QColor shade = image.pixelColor(below);
        QVERIFY2(shade.lightness() < QColor(theme::SURFACE).lightness(), qPrintable(shade.name()));
    }

    // On a long list only the cards in view enter; the last one is in place at once.
    void only_the_cards_in_view_enter() {
        ItemsPanel panel;
        panel.resize(800, 600);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.set_items(n_items(400));
        // 600 / 50 + 1 is 13 cards at most. At 45 ms a step and 260 ms a card the bound is 12 * 45
        // + 260 = 800 ms, while staggering all 400 would take 18215 ms.
        const int in_view = 600 / 50 + 1; // cards are taller than 50 px
        QVERIFY2(panel.entry_animation()->duration() <=
                     (in_view - 1) * ItemsPanel::CARD_ANIM_STAGGER_MS +
                         ItemsPanel::CARD_ANIM_DURATION_MS,
                 qPrintable(QString::number(panel.entry_animation()->duration())));
        // This is the last card built, not the card of the last item. It lies in the margin below
        // the view, so it skips the entry and must not be left at zero height.
        ItemCard* last = panel.cards().last();
        QCOMPARE(last->entry_opacity(), 1.0);
        QCOMPARE(last->maximumHeight(), NO_MAXIMUM);
        QVERIFY(last->has_shadow());
        QCOMPARE(panel.cards().first()->entry_opacity(), 0.0);
    }

    void a_second_list_replaces_cards_still_entering() {
        ItemsPanel panel;
        panel.resize(900, 700);
        panel.show();
        panel.set_items(n_items(5));
        panel.entry_animation()->pause();
        panel.entry_animation()->setCurrentTime(100);
        // A QPointer turns null when its object is destroyed, so these can be checked later where
        // plain pointers would dangle.
        QList<QPointer<ItemCard>> old;
        for (ItemCard* card : panel.cards())
            old << card;
        panel.set_items(items_of({5, 5, 5}));
        QCOMPARE(panel.cards().size(), 3);
        // The earlier animation was paused at 100 ms. The new list must start over from the
        // beginning and run, or its cards would stay clamped.
        QCOMPARE(panel.entry_animation()->state(), QAbstractAnimation::Running);
        QVERIFY(panel.entry_animation()->currentTime() < 100);
        for (ItemCard* card : panel.cards())
            QVERIFY(card->maximumHeight() < NO_MAXIMUM);
        QTest::qWait(0);
        // Objects given to deleteLater() are not destroyed by a plain processEvents(), so their
        // deletion is delivered here before the pointers are read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<ItemCard>& card : old)
            QVERIFY(card.isNull());
        QTRY_VERIFY(panel.cards().at(2)->has_shadow());
    }

    void add_button_keeps_its_corner_and_pops_once_per_list_data() {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        // Both rows expect the same rectangles: the button stays at the bottom right even when the
        // layout is mirrored.
        QTest::newRow("left to right") << Qt::LeftToRight;
        QTest::newRow("right to left") << Qt::RightToLeft;
    }

    void add_button_keeps_its_corner_and_pops_once_per_list() {
        QFETCH(Qt::LayoutDirection, direction);
        // Inside a parent without a layout, so that the panel can be made smaller than its
        // contents would like.
        QWidget host;
        host.resize(1200, 900);
        auto* panel_in_host = new ItemsPanel(&host);
        ItemsPanel& panel = *panel_in_host;
        panel.setLayoutDirection(direction);
        panel.set_items(n_items(2));
        panel.resize(800, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QPushButton* fab = panel.add_button();
        QCOMPARE(fab->objectName(), QString("AddItemFAB"));
        // The button is 56 px wide and keeps 20 px from the right and bottom edges: 800 - 56 - 20
        // is 724 and 600 - 56 - 20 is 524. The wait covers the pop.
        QTRY_COMPARE(fab->geometry(), QRect(724, 524, 56, 56));
        QCOMPARE(fab->text(), QString("+"));

        panel.resize(1000, 640);
        // Gives a pop started by mistake time to change the geometry before it is compared.
        QTest::qWait(20);
        // No second pop for the same list: the button is simply moved.
        QCOMPARE(fab->geometry(), QRect(924, 564, 56, 56));
        // 10 - 56 - 20 is negative, so the position is held at 0 and the button does not leave the
        // panel at the top left.
        panel.resize(10, 10);
        QCOMPARE(fab->pos(), QPoint(0, 0));

        // A new list allows one more pop, so the button is off its final rectangle just after the
        // resize and reaches it later.
        panel.set_items(n_items(3));
        panel.resize(700, 500);
        QVERIFY(fab->geometry() != QRect(624, 424, 56, 56)); // popping from slightly inside
        QTRY_COMPARE(fab->geometry(), QRect(624, 424, 56, 56));
    }

    void theme_and_language_switch_restyle_without_rebuilding() {
        ItemsPanel panel;
        panel.resize(900, 700);
        panel.show();
        panel.set_items(items_of({40, 45}, {false, true}));
        finish_entry(panel);
        // Comparing these pointers later proves the cards were restyled in place, since rebuilt
        // cards would be other objects.
        const QList<ItemCard*> before = panel.cards();

        theme::apply_theme(qApp, theme::ThemeMode::DARK);
        QCOMPARE(panel.cards(), before);
        QVERIFY(panel.filter_chip("All")->parentWidget()->styleSheet().contains(
            theme::DARK_SECONDARY_CONTAINER));
        QVERIFY(panel.progress_bar()->styleSheet().contains(theme::DARK_SURFACE_CONTAINER_HIGHEST));
        QVERIFY(panel.add_button()->styleSheet().contains(theme::DARK_PRIMARY));
        QCOMPARE(before.at(0)->title().look().text, QColor(theme::DARK_ON_SURFACE));
        // The second pixel row is already slightly into the gradient, so the three channel
        // differences may add up to 6.
        const QColor top = panel.grab().toImage().pixelColor(2, 1);
        const QColor expected(theme::DARK_HEADER_GRADIENT_TOP);
        QVERIFY2(qAbs(top.red() - expected.red()) + qAbs(top.green() - expected.green()) +
                         qAbs(top.blue() - expected.blue()) <=
                     6,
                 qPrintable(top.name()));

        locale_service::set_locale("ar");
        QCOMPARE(panel.cards(), before);
        // No topic was set, so the name label still shows its placeholder, which has to follow the
        // language.
        QCOMPARE(panel.name_label()->text(),
                 locale_service::tr(strings::ITEMS_PANEL_SELECT_TOPIC_PLACEHOLDER));
        QCOMPARE(panel.filter_chip("All")->text(),
                 "\u2713 " + locale_service::tr(strings::FILTER_ALL));
        QCOMPARE(panel.filter_chip("Done")->text(), locale_service::tr(strings::FILTER_DONE));
        // 40 + 45 is 85 minutes, so the badge reads 1 hour and 25 minutes with the units of the
        // new language.
        QCOMPARE(panel.time_badge()->text(),
                 "\u23F1 1" + locale_service::tr(strings::TIME_UNIT_HOUR_SHORT) + " 25" +
                     locale_service::tr(strings::TIME_UNIT_MINUTE_SHORT));
        // The comparison above would also pass if the translation fell back to English, so this
        // makes sure the English unit is gone.
        QVERIFY(!panel.time_badge()->text().contains("h"));
        QCOMPARE(before.at(1)->status_chip().text(), locale_service::tr(strings::ITEM_STATUS_DONE));
        QCOMPARE(panel.empty_add_button()->text(),
                 "+ " + locale_service::tr(strings::ITEMS_PANEL_ADD_ITEM_CTA));
        QCOMPARE(panel.layoutDirection(), Qt::RightToLeft);
        locale_service::set_locale("en");
        QCOMPARE(panel.time_badge()->text(), QString("\u23F1 1h 25m"));
    }

    // A topic of ten thousand items has cards only in view and a margin around it; the column
    // is as tall as all of them, and scrolling builds the cards it reaches and drops those it
    // leaves, stacked in order.
    void a_long_topic_builds_only_the_cards_near_the_view() {
        ItemsPanel panel;
        QVERIFY(show_entered(panel, n_items(10000)));
        QCoreApplication::processEvents();
        const QList<ItemCard*> near_top = panel.cards();
        // The lower bound makes sure the view is filled, and the upper one that the count depends
        // on the view and not on the ten thousand items.
        QVERIFY2(near_top.size() >= 8 && near_top.size() <= 60,
                 qPrintable(QString::number(near_top.size())));
        QCOMPARE(near_top.first()->item_id(), qint64(100));
        const QPointer<ItemCard> first = near_top.first();
        // QRect::bottom() is the last row inside the card, so + 1 gives its edge and + 10 the gap:
        // a card of 60 px at 0 has bottom 59 and the next starts at 70. Ids must also follow
        // without a gap.
        const auto stacked = [&panel] {
            const QList<ItemCard*> cards = panel.cards();
            for (qsizetype i = 1; i < cards.size(); ++i)
                if (cards.at(i)->y() != cards.at(i - 1)->geometry().bottom() + 1 + 10 ||
                    *cards.at(i)->item_id() != *cards.at(i - 1)->item_id() + 1)
                    return false;
            return true;
        };
        QVERIFY(stacked());

        QScrollBar* bar = panel.scroll_area()->verticalScrollBar();
        // The scroll range has to cover the items that have no card yet, or the user could not
        // reach them.
        QVERIFY2(bar->maximum() > 10000 * 60, qPrintable(QString::number(bar->maximum())));
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        ItemCard* last = panel.card(100 + 9999);
        QVERIFY(last != nullptr);
        QVERIFY(last->isVisible());
        const QRect in_view = panel.scroll_area()->viewport()->rect();
        // A card's geometry is in the coordinates of the whole column, and taking off the scroll
        // value turns it into viewport coordinates.
        QVERIFY(in_view.contains(last->geometry().translated(0, -bar->value())));
        QVERIFY(panel.card(100) == nullptr);
        QVERIFY(panel.cards().size() <= 60);
        QVERIFY(stacked());
        // The card that left the view must be destroyed, not just hidden, or scrolling through a
        // long topic would pile up cards.
        QTest::qWait(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());

        // Scrolling back has to build a new card for the first item, at the very top of the
        // column.
        bar->setValue(0);
        QCoreApplication::processEvents();
        QVERIFY(panel.card(100) != nullptr);
        QCOMPARE(panel.card(100)->y(), 0);
        QVERIFY(stacked());
    }

    // A move or a tick in a long topic keeps every card in view and only places them anew.
    void a_change_to_a_long_topic_updates_the_cards_in_place() {
        ItemsPanel panel;
        panel.resize(900, 700);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QList<RoadmapItem> items = n_items(10000);
        panel.set_items(items);
        finish_entry(panel);
        QScrollBar* bar = panel.scroll_area()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        QCoreApplication::processEvents();
        const int scrolled = bar->value();
        const QList<ItemCard*> before = panel.cards();
        // The first card wholly in view moves two places down, staying in view.
        const auto in_view = std::find_if(before.begin(), before.end(),
                                          [&](ItemCard* card) { return card->y() >= scrolled; });
        QVERIFY(in_view != before.end());
        const qint64 moving = *(*in_view)->item_id();
        // n_items() numbers from 100, so this is the item's index in the list.
        const qsizetype from = moving - 100;
        // The two items after it move up one place, giving moving + 1, moving + 2, moving, moving
        // + 3. The order numbers are then set to match.
        items.move(from, from + 2);
        for (qsizetype i = 0; i < items.size(); ++i)
            items[i].item_order = int(i);
        panel.update_items(items, {}, moving);
        // The moved item is still in view, so following it must not scroll.
        QCOMPARE(bar->value(), scrolled);
        const QList<ItemCard*> after = panel.cards();
        // Compared as sets because the same cards now stand in another order.
        QCOMPARE(QSet<ItemCard*>(after.begin(), after.end()),
                 QSet<ItemCard*>(before.begin(), before.end()));
        QVERIFY(panel.card(moving)->y() > panel.card(moving + 2)->y());
        QVERIFY(panel.card(moving)->y() < panel.card(moving + 3)->y());

        QSignalSpy toggled(&panel, &ItemsPanel::item_toggled);
        QTest::mouseClick(panel.card(moving)->check_circle(), Qt::LeftButton);
        QCOMPARE(toggled.size(), 1);
        // Under All a ticked item stays in the list, so neither the cards nor their order may
        // change.
        QCOMPARE(panel.cards(), after);
        QVERIFY(panel.items().at(from + 2).is_done);

        // An item taken from the top to the end is followed there.
        items = panel.items();
        items.move(0, items.size() - 1);
        panel.update_items(items, {}, 100);
        QCoreApplication::processEvents();
        // The first item had no card while the view was in the middle. The id passed as the last
        // argument makes the panel scroll to it and build one.
        QVERIFY(panel.card(100) != nullptr);
        QVERIFY(panel.scroll_area()->viewport()->rect().contains(
            panel.card(100)->geometry().translated(0, -bar->value())));
    }

    // A card whose item leaves the filter while a loop it started runs (here the reader,
    // ticking the item) lives until that loop returns into it, and goes after.
    void a_card_in_use_outlives_its_row() {
        ItemsPanel panel;
        QVERIFY(show_entered(panel, items_of({10, 20})));
        QTest::mouseClick(panel.filter_chip("To Do"), Qt::LeftButton);
        ItemCard* card = panel.card(100);
        const QPointer<ItemCard> alive(card);
        bool outlived = false;
        // This runs inside the card's own mouse handler. Marking the item done drops its row under
        // To Do, and destroying the card at once would return control into a deleted object.
        connect(&panel, &ItemsPanel::open_item_requested, this, [&](qint64 id) {
            panel.set_item_done(id, true);
            // Delivers pending deletions while the handler is still on the stack, as a nested
            // event loop could, so a card deleted too early is caught here.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            outlived = !alive.isNull() && !panel.cards().contains(alive.data());
        });
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(6, card->height() / 2));
        QVERIFY(outlived);
        // Once the click has returned nothing uses the card, and it must go rather than leak.
        QTRY_VERIFY(alive.isNull());
        QCOMPARE(visible_titles(panel), QStringList{"Step 2"});
    }

    // The cards of the items due show the chip, those built later too, and it goes when the
    // item is no longer due.
    void due_reviews_show_their_chip() {
        ItemsPanel panel;
        panel.resize(900, 700);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QList<RoadmapItem> items = n_items(400);
        panel.set_items(items);
        finish_entry(panel);
        // Ids run from 100 to 499, so one due item has a card now and the other has none. The
        // panel must remember the second and apply it when scrolling builds that card.
        panel.set_due_reviews({101, 499});
        QVERIFY(panel.card(101)->is_review_due());
        QVERIFY(!panel.card(100)->is_review_due());
        QVERIFY(panel.card(499) == nullptr);
        QScrollBar* bar = panel.scroll_area()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        QVERIFY(panel.card(499)->is_review_due());
        QVERIFY(!panel.card(498)->is_review_due());
        // An update of the list must not forget which items are due.
        panel.update_items(items, {});
        QVERIFY(panel.card(499)->is_review_due());
        // The card is already built and in view, so its chip has to be taken away on the spot.
        panel.set_due_reviews({});
        QVERIFY(!panel.card(499)->is_review_due());
    }

    // Building a panel of 20 cards and a second of entry and ticking reads the theme in force
    // only: no preference file is opened and the desktop portal is not asked.
    void building_and_animating_reads_no_file_and_asks_no_portal() {
        FakePortal portal;
        if (!portal.start())
            QSKIP("no session bus");
        QFile file(preferences::settings_path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"theme": "system"})");
        file.close();
        theme::apply_theme(qApp);
        // init() set the light theme, so a dark result shows that the system preference was just
        // resolved through the portal.
        QVERIFY(theme::is_dark());
        // Counting starts after the theme was applied, since that step may read the file and the
        // portal.
        FileOpenCounter opens(preferences::settings_path());
        // Without this a watcher that failed to start would count nothing and the test would pass
        // for no reason.
        QVERIFY(opens.is_watching());
        const int reads_before = portal.reads;

        ItemsPanel panel;
        panel.resize(1000, 900);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.set_topic(topic());
        panel.set_items(n_items(20));
        QElapsedTimer elapsed;
        elapsed.start();
        int round = 0;
        while (elapsed.elapsed() < 1000) {
            // A round waits 25 ms, so the first six cards are clicked about every 100 ms, first
            // while cards are entering and later with the progress bar moving.
            if (round++ % 4 == 0)
                for (ItemCard* card : panel.cards().mid(0, 6))
                    QTest::mouseClick(card->check_circle(), Qt::LeftButton);
            QTest::qWait(25);
        }
        QCOMPARE(opens.opens(), 0);
        QCOMPARE(portal.reads, reads_before);
    }
};

// The macro supplies main() with the application object that widgets need. The moc include after
// it brings in the code generated for the Q_OBJECT class above.
QTEST_MAIN(TestItemsPanel)
#include "test_items_panel.moc"
