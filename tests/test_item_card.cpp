/*
 * Checks an ItemCard widget from the outside: each test builds a card from a small RoadmapItem,
 * drives it with simulated mouse, pointer, accessibility, theme or language input, and then reads
 * back its parts, its pixels and the signals it sent. Much of the card is painted instead of built
 * from child widgets, so clicks go to the card itself at the centre of a part's rectangle, while
 * the check circle and the opened task body are real widgets. A Recorder attached just before the
 * input turns signals into strings, so one list comparison covers content, order and the absence
 * of extras. Theme and language are shared by the whole process, so they are reset before each
 * test.
 */
#include "views/item_card.h"

#include "services/locale_service.h"
#include "strings.h"
#include "support/menu_driver.h"
#include "views/animated_controls.h"
#include "views/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

// Builds an item with an id and a fixed topic, so a test names just the values it cares about. A
// test that needs an item without an id has to clear it afterwards, as
// an_item_without_id_reports_nothing does.
RoadmapItem item(qint64 id, const QString& title, int minutes = 30, bool done = false) {
    RoadmapItem i;
    i.id = id;
    i.topic_id = 1;
    i.title = title;
    i.estimated_minutes = minutes;
    i.is_done = done;
    return i;
}

// The body is fixed text, so a test can call task() again with the same id to get the expected
// string instead of keeping its own copy.
ComprehensionTask task(qint64 item_id) {
    ComprehensionTask t;
    t.item_id = item_id;
    t.body = "Explain why a heap gives O(log n) inserts.";
    return t;
}

// The colour is looked up at the moment of the call. A test that switches the theme must therefore
// call this after the switch, or it compares against the old palette.
QColor role(const char* key) {
    return theme::color(QString::fromLatin1(key));
}

// Records every signal a card sends, in order, as "name id [flag]".
class Recorder : public QObject {
public:
    // Create the recorder after the card is set up and before the input under test, since signals
    // sent earlier are not seen. The card must outlive this constructor only: passing `this` as
    // context lets Qt drop the connections when either object dies.
    explicit Recorder(ItemCard* card) {
        // The slots below capture `add` by value because this local is gone once the constructor
        // returns. The copy still holds `this`, so the text reaches the member list.
        const auto add = [this](const QString& text) { events << text; };
        connect(card, &ItemCard::item_toggled, this,
                [add](qint64 id, bool done) { add(QString("toggled %1 %2").arg(id).arg(done)); });
        connect(card, &ItemCard::open_requested, this,
                [add](qint64 id) { add(QString("open %1").arg(id)); });
        connect(card, &ItemCard::edit_requested, this,
                [add](qint64 id) { add(QString("edit %1").arg(id)); });
        connect(card, &ItemCard::delete_requested, this,
                [add](qint64 id) { add(QString("delete %1").arg(id)); });
        connect(card, &ItemCard::move_up_requested, this,
                [add](qint64 id) { add(QString("up %1").arg(id)); });
        connect(card, &ItemCard::move_down_requested, this,
                [add](qint64 id) { add(QString("down %1").arg(id)); });
    }
    // Compared as a whole list. A bool flag is written as 1 or 0, so ticking item 9 gives "toggled
    // 9 1" and unticking it gives "toggled 9 0".
    QStringList events;
};

// How far two pictures of one size differ: the sum over all pixels of the grey difference.
qint64 difference(const QImage& a, const QImage& b) {
    // The loops run over the bounds of `a` alone, so `b` must have the same size. A white pixel
    // against a black one adds 255, equal pixels add 0; the 64-bit sum leaves room for large
    // pictures.
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum;
}

// The card's title as it would be drawn with `reading` as its direction, at `alignment`.
QImage title_drawn(const ItemCard& card, Qt::LayoutDirection reading, Qt::Alignment alignment) {
    // Every picture made here for one card shares the size, fill, font and pen, so two of them can
    // differ only through the direction and the alignment passed in.
    QImage image(card.title().rect().size(), QImage::Format_ARGB32);
    image.fill(role("surface"));
    QPainter painter(&image);
    painter.setFont(card.title_font());
    painter.setPen(card.title().look().text);
    // The direction set here is the base direction of the text. It decides on which side neutral
    // characters such as the plus signs in "Learn C++" end up, apart from the edge the text is
    // aligned to.
    painter.setLayoutDirection(reading);
    painter.drawText(image.rect(), int(alignment | Qt::AlignVCenter | Qt::TextWordWrap),
                     card.title().text());
    return image;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row and reads its values with QFETCH.
class TestItemCard : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test and every data row. Some tests leave a dark theme or another language
    // behind, and many expectations are English texts or light colours, so both are set again
    // here. Removing a settings file that does not exist merely returns false, so a first run
    // works too.
    void init() {
        QFile::remove(QDir::homePath() + "/.config/quillmark/settings.json");
        locale_service::set_locale("en");
        theme::apply_theme(qApp, theme::ThemeMode::LIGHT);
    }

    void parts_and_texts() {
        ItemCard card(item(7, "Binary heaps", 45));
        QCOMPARE(card.objectName(), QString("ItemCard"));
        QCOMPARE(card.title().text(), QString("Binary heaps"));
        QCOMPARE(card.time_chip().text(), QString("\u23F1 45 min"));
        QCOMPARE(card.status_chip().text(), QString("To Do"));
        QCOMPARE(card.up_button().text(), QString("\u2191"));
        QCOMPARE(card.down_button().text(), QString("\u2193"));
        QCOMPARE(card.menu_button().text(), QString("\u22EE"));
        // Every painted part sits inside the card, clear of the others and of the check circle.
        card.resize(640, card.sizeHint().height());
        // All rectangles are in the card's coordinates. The check circle is a child widget, so its
        // geometry() is used, because its own rect() would start at 0,0.
        const QList<QRect> parts = {card.title().rect(),
                                    card.time_chip().rect(),
                                    card.status_chip().rect(),
                                    card.up_button().rect(),
                                    card.down_button().rect(),
                                    card.menu_button().rect(),
                                    card.check_circle()->geometry()};
        for (qsizetype i = 0; i < parts.size(); ++i) {
            // Checked first because an empty rectangle intersects nothing and would slip through
            // the overlap test below.
            QVERIFY(!parts.at(i).isEmpty());
            QVERIFY(card.rect().contains(parts.at(i)));
            // Starting at i + 1 compares each pair once and never a part with itself. On failure
            // the message holds the two list positions: "1 2" means the time chip overlaps the
            // status chip.
            for (qsizetype j = i + 1; j < parts.size(); ++j)
                QVERIFY2(!parts.at(i).intersects(parts.at(j)),
                         qPrintable(QString("%1 %2").arg(i).arg(j)));
        }
        // No task: no task row at all.
        QVERIFY(card.task_toggle() == nullptr);
        QVERIFY(card.task_label() == nullptr);
        QVERIFY(card.task_body() == nullptr);
    }

    void task_section_starts_collapsed_and_toggles() {
        ItemCard card(item(7, "Binary heaps"), false, false, task(7));
        card.resize(600, card.sizeHint().height());
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QCOMPARE(card.task_label()->text(), QString("Exercise"));
        QCOMPARE(card.task_text(), task(7).body);
        QVERIFY(!card.is_task_open());
        // Both states count as collapsed: the body widget may not exist yet, or it may exist and
        // be hidden.
        QVERIFY(card.task_body() == nullptr || card.task_body()->isHidden());
        QCOMPARE(card.task_toggle()->text(), QString("\u25B8"));
        Recorder recorder(&card);
        // Measured while collapsed and compared again after closing, so an open and close cycle
        // must give back exactly the height it took.
        const int closed = card.heightForWidth(600);
        // The toggle is painted, so the click is sent to the card at the toggle's position. The
        // rectangle is read anew for each click, in case opening the body has moved the layout.
        QTest::mouseClick(&card, Qt::LeftButton, {}, card.task_toggle()->rect().center());
        QVERIFY(card.is_task_open());
        QVERIFY(card.task_body()->isVisible());
        QCOMPARE(card.task_body()->text(), task(7).body);
        QCOMPARE(card.task_toggle()->text(), QString("\u25BE"));
        QVERIFY(card.task_body()->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The open body sits below the task row, and the card grows to hold it.
        QVERIFY(card.heightForWidth(600) > closed);
        QVERIFY(card.task_body()->y() > card.task_toggle()->rect().bottom());
        QTest::mouseClick(&card, Qt::LeftButton, {}, card.task_toggle()->rect().center());
        QVERIFY(card.task_body()->isHidden());
        QCOMPARE(card.task_toggle()->text(), QString("\u25B8"));
        QCOMPARE(card.heightForWidth(600), closed);
        // The toggle takes its clicks: the item is not opened.
        QVERIFY(recorder.events.isEmpty());
    }

    void move_buttons_follow_first_and_last_data() {
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("last");
        // The four rows are all combinations of the two flags. "single" is a lone item, which is
        // first and last at once and can move neither way.
        QTest::newRow("middle") << false << false;
        QTest::newRow("first") << true << false;
        QTest::newRow("last") << false << true;
        QTest::newRow("single") << true << true;
    }

    void move_buttons_follow_first_and_last() {
        QFETCH(bool, first);
        QFETCH(bool, last);
        ItemCard card(item(3, "Tries"), first, last);
        QCOMPARE(card.up_button().is_enabled(), !first);
        QCOMPARE(card.down_button().is_enabled(), !last);
        // The colour is tested apart from is_enabled() because a painted button has no widget
        // state that would grey it out by itself.
        QCOMPARE(card.up_button().text_color(),
                 role(first ? "outline_variant" : "on_surface_variant"));
        QCOMPARE(card.down_button().text_color(),
                 role(last ? "outline_variant" : "on_surface_variant"));
    }

    // Where a left click lands decides what the card reports.
    void clicks_data() {
        // `target` names a part that clicks() turns into a position, and `expected` is the full
        // list of recorded events. An empty list means that the click must report nothing, not
        // even that the item is opened.
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("last");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<QStringList>("expected");
        const auto ltr = Qt::LeftToRight;
        const auto rtl = Qt::RightToLeft;
        QTest::newRow("check circle ticks and does not open")
            << "check" << false << false << ltr << QStringList{"toggled 9 1"};
        QTest::newRow("title opens") << "title" << false << false << ltr << QStringList{"open 9"};
        QTest::newRow("card body opens")
            << "card" << false << false << ltr << QStringList{"open 9"};
        QTest::newRow("status chip opens")
            << "status" << false << false << ltr << QStringList{"open 9"};
        QTest::newRow("time chip opens")
            << "time" << false << false << ltr << QStringList{"open 9"};
        QTest::newRow("up moves") << "up" << false << false << ltr << QStringList{"up 9"};
        QTest::newRow("down moves") << "down" << false << false << ltr << QStringList{"down 9"};
        // A greyed arrow takes the press too, so it never opens the item.
        QTest::newRow("disabled up takes the press")
            << "up" << true << false << ltr << QStringList{};
        QTest::newRow("disabled down takes the press")
            << "down" << false << true << ltr << QStringList{};
        // Right to left every part is mirrored, and still answers at its own place.
        QTest::newRow("rtl up moves") << "up" << false << false << rtl << QStringList{"up 9"};
        QTest::newRow("rtl down moves") << "down" << false << false << rtl << QStringList{"down 9"};
        QTest::newRow("rtl check circle ticks")
            << "check" << false << false << rtl << QStringList{"toggled 9 1"};
        QTest::newRow("rtl card body opens")
            << "card" << false << false << rtl << QStringList{"open 9"};
    }

    void clicks() {
        QFETCH(QString, target);
        QFETCH(bool, first);
        QFETCH(bool, last);
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(QStringList, expected);
        ItemCard card(item(9, "Graphs"), first, last);
        // Direction and size are set before the rectangles are read, so the targets further down
        // are the places where the parts really lie in that layout.
        card.setLayoutDirection(direction);
        card.resize(640, card.sizeHint().height());
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        Recorder recorder(&card);
        // The circle is a widget of its own. QTest delivers an event straight to the widget it is
        // given, so a click sent to the card at this spot would not reach the circle.
        if (target == "check") {
            QTest::mouseClick(card.check_circle(), Qt::LeftButton);
        } else {
            // A new target name in the data needs an entry here, since value() returns an empty
            // rectangle for an unknown key. For "card", visualRect mirrors the small square: on
            // the 640 wide card it starts at x = 4 left to right, and at 640 - 4 - 4 = 632 right
            // to left.
            const QMap<QString, QRect> targets = {
                {"title", card.title().rect()},
                {"status", card.status_chip().rect()},
                {"time", card.time_chip().rect()},
                {"up", card.up_button().rect()},
                {"down", card.down_button().rect()},
                // The card itself is clicked in its leading margin, clear of every part.
                {"card",
                 QStyle::visualRect(direction, card.rect(), QRect(4, card.height() / 2, 4, 4))},
            };
            QTest::mouseClick(&card, Qt::LeftButton, {}, targets.value(target).center());
        }
        QCOMPARE(recorder.events, expected);
    }

    void right_to_left_mirrors_the_parts() {
        ItemCard ltr(item(1, "Graphs"));
        ItemCard rtl(item(1, "Graphs"));
        rtl.setLayoutDirection(Qt::RightToLeft);
        for (ItemCard* card : {&ltr, &rtl})
            card->resize(640, card->sizeHint().height());
        QCOMPARE(rtl.up_button().rect().y(), ltr.up_button().rect().y());
        QVERIFY(rtl.check_circle()->x() > rtl.title().rect().right());
        QVERIFY(rtl.title().rect().x() > rtl.time_chip().rect().right());
        QVERIFY(rtl.time_chip().rect().x() > rtl.status_chip().rect().right());
        QVERIFY(rtl.up_button().rect().x() > rtl.down_button().rect().x());
        QVERIFY(rtl.down_button().rect().x() > rtl.menu_button().rect().x());
        // Mirrored within the card's margins: the same distances from the other edge.
        const auto from_right = [](const QRect& r) { return 640 - 12 - r.right() - 1; };
        // The margins themselves are not mirrored: 16 on the left and 12 on the right in both
        // directions. QRect::right() is the last pixel inside, hence the extra 1. A circle at x =
        // 16 is 0 from the left margin, so its mirror must end at pixel 627: 640 - 12 - 627 - 1 =
        // 0.
        QCOMPARE(from_right(rtl.check_circle()->geometry()), ltr.check_circle()->x() - 16);
        QCOMPARE(from_right(rtl.menu_button().rect()), ltr.menu_button().rect().x() - 16);
        QCOMPARE(rtl.title().rect().width(), ltr.title().rect().width());
    }

    // A title reads in its own direction whatever the page's, at the page's leading edge:
    // "Learn C++" never turns into "++Learn C" in Arabic.
    void titles_read_in_their_own_direction_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<Qt::LayoutDirection>("page");
        // The Latin titles end in neutral characters, which jump to the other side if the page's
        // direction is used. The Arabic one contains a Latin word, so its word order also changes
        // with the base direction.
        QTest::newRow("latin on a right-to-left page") << "Learn C++" << Qt::RightToLeft;
        QTest::newRow("question on a right-to-left page") << "What is Big-O?" << Qt::RightToLeft;
        QTest::newRow("arabic on a left-to-right page")
            << QString::fromUtf8("ما هو Big-O؟") << Qt::LeftToRight;
    }

    void titles_read_in_their_own_direction() {
        QFETCH(QString, title);
        QFETCH(Qt::LayoutDirection, page);
        ItemCard card(item(9, title));
        card.setLayoutDirection(page);
        card.resize(640, card.sizeHint().height());
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        // The card is grabbed whole and cut to the title's rectangle, giving a picture of the same
        // size and format as those from title_drawn, so they can be compared pixel by pixel.
        const QImage shown =
            card.grab().toImage().copy(card.title().rect()).convertToFormat(QImage::Format_ARGB32);
        // isRightToLeft() judges the text alone, so `own` does not depend on the page.
        const Qt::LayoutDirection own = title.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        const Qt::LayoutDirection other =
            own == Qt::RightToLeft ? Qt::LeftToRight : Qt::RightToLeft;
        // visualAlignment turns left into right on a right-to-left page and marks the result as
        // absolute. Without that mark drawText would mirror it again by the painter's direction,
        // and the edge would change along with the reading direction.
        const Qt::Alignment leading = QStyle::visualAlignment(page, Qt::AlignLeft);
        const Qt::Alignment trailing = QStyle::visualAlignment(page, Qt::AlignRight);
        // The match is relative: the expected drawing must be closer to the screen than each wrong
        // one. This tolerates small rendering differences that an exact comparison would not. The
        // first check varies the direction at the same edge, the second the edge in the same
        // direction.
        const qint64 as_written = difference(shown, title_drawn(card, own, leading));
        QVERIFY2(as_written < difference(shown, title_drawn(card, other, leading)),
                 "the title reads in the page's direction, not its own");
        QVERIFY2(as_written < difference(shown, title_drawn(card, own, trailing)),
                 "the title is not at the page's leading edge");
    }

    // A click is a press and a release on the same button, as on a push button.
    void a_press_released_off_its_button_does_nothing() {
        ItemCard card(item(9, "Graphs"));
        card.resize(640, card.sizeHint().height());
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        Recorder recorder(&card);
        // Two ways of leaving the button: the first release lands on the title, which would open
        // the item if clicked, and the second on another enabled button. Neither part may treat a
        // lone release as its click.
        QTest::mousePress(&card, Qt::LeftButton, {}, card.up_button().rect().center());
        QTest::mouseRelease(&card, Qt::LeftButton, {}, card.title().rect().center());
        QTest::mousePress(&card, Qt::LeftButton, {}, card.up_button().rect().center());
        QTest::mouseRelease(&card, Qt::LeftButton, {}, card.down_button().rect().center());
        // A right click on a button neither moves nor opens.
        QTest::mouseClick(&card, Qt::RightButton, {}, card.up_button().rect().center());
        QVERIFY(recorder.events.isEmpty());
    }

    // The pointer over an enabled button shows its hover disc; over a greyed one, none.
    void hover_disc_follows_the_pointer() {
        // The card is first but not last, which gives one greyed button (up) and one enabled
        // button (down) to compare.
        ItemCard card(item(9, "Graphs"), true, false);
        card.resize(640, card.sizeHint().height());
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        // Takes the pixel four in from the button's left edge at mid-height instead of the centre,
        // so the colour reflects the disc and not the arrow. Each call grabs the card afresh.
        const auto disc_pixel = [&card](const ItemCard::Button& button) {
            const QRect r = button.rect();
            return card.grab().toImage().pixelColor(r.left() + 4, r.center().y());
        };
        // Both plain colours are taken before the pointer moves, since they are the reference for
        // everything after.
        const QColor plain = disc_pixel(card.down_button());
        const QColor disabled_plain = disc_pixel(card.up_button());
        QTest::mouseMove(&card, card.down_button().rect().center());
        // A simulated move may arrive only once the event loop runs, so the check is retried.
        // hovered_button() is compared by address, so it must point at the very object that
        // down_button() returns.
        QTRY_COMPARE(card.hovered_button(), &card.down_button());
        QVERIFY(disc_pixel(card.down_button()) != plain);
        QTest::mouseMove(&card, card.up_button().rect().center());
        // A greyed button still counts as hovered and just gets no disc. Waiting for this state
        // first makes sure that the pixel checks below run after the move was handled.
        QTRY_COMPARE(card.hovered_button(), &card.up_button());
        QCOMPARE(disc_pixel(card.up_button()), disabled_plain);
        QCOMPARE(disc_pixel(card.down_button()), plain);
        QTest::mouseMove(&card, card.title().rect().center());
        QTRY_VERIFY(card.hovered_button() == nullptr);
    }

    // Assistive tools find the painted buttons as push buttons named by what they do to the item,
    // and can press them.
    void painted_buttons_are_accessible_push_buttons() {
        ItemCard card(item(9, "Graphs"), true, false, task(9));
        card.resize(640, card.sizeHint().height());
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        Recorder recorder(&card);
        // Qt's accessibility cache owns this interface, so the test must not delete it.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&card);
        QVERIFY(iface != nullptr);
        QMap<QString, QAccessibleInterface*> buttons;
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface* child = iface->child(i);
            // child() and indexOfChild() have to agree, as assistive tools use both to walk the
            // tree.
            QCOMPARE(iface->indexOfChild(child), i);
            if (child->role() == QAccessible::Button)
                buttons.insert(child->text(QAccessible::Name), child);
        }
        // QMap returns its keys sorted, so this list is in alphabetical order and not in the order
        // of the buttons on the card.
        QCOMPARE(buttons.keys(), (QStringList{"More actions for Graphs", "Move Graphs down",
                                              "Move Graphs up", "Show the exercise for Graphs"}));
        QAccessibleInterface* up = buttons.value("Move Graphs up");
        QAccessibleInterface* down = buttons.value("Move Graphs down");
        QVERIFY(up->state().disabled);
        QVERIFY(!down->state().disabled);
        // Accessible rectangles are in screen coordinates, so the painted button's corner is
        // mapped to global before comparing. childAt() below takes screen coordinates as well.
        QCOMPARE(down->rect(), QRect(card.mapToGlobal(card.down_button().rect().topLeft()),
                                     card.down_button().rect().size()));
        QCOMPARE(iface->childAt(down->rect().center().x(), down->rect().center().y()), down);
        // Pressing the disabled button must do nothing. The final list proves it: "down 9" is its
        // only entry, and opening the exercise adds none either.
        up->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        down->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        buttons.value("Show the exercise for Graphs")
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(card.is_task_open());
        QCOMPARE(recorder.events, QStringList{"down 9"});
    }

    void ticking_emits_both_ways_and_restyles() {
        ItemCard card(item(4, "Sorting"));
        Recorder recorder(&card);
        // Two clicks go there and back, so the test covers both flag values and shows that the
        // title and the chip return to their first look.
        QTest::mouseClick(card.check_circle(), Qt::LeftButton);
        QVERIFY(card.is_done());
        QCOMPARE(card.status_chip().text(), QString("Done"));
        QVERIFY(card.title().look().struck);
        QTest::mouseClick(card.check_circle(), Qt::LeftButton);
        QVERIFY(!card.is_done());
        QCOMPARE(recorder.events, (QStringList{"toggled 4 1", "toggled 4 0"}));
        QVERIFY(!card.title().look().struck);
        QCOMPARE(card.status_chip().text(), QString("To Do"));
    }

    void set_done_changes_the_look_and_emits_nothing() {
        ItemCard card(item(5, "Hash maps"));
        Recorder recorder(&card);
        card.set_done(true);
        QVERIFY(card.is_done());
        // The progress is read with no waiting, so set_done has to put the circle in its final
        // state at once instead of animating towards it.
        QCOMPARE(card.check_circle()->progress(), 1.0);
        QVERIFY(card.title().look().struck);
        QCOMPARE(card.title().look().text, role("on_surface_variant"));
        QCOMPARE(card.status_chip().text(), QString("Done"));
        QCOMPARE(card.status_chip().look().background, role("tertiary_container"));
        QCOMPARE(card.status_chip().look().text, role("on_tertiary_container"));
        // The done card's own background.
        card.resize(500, card.sizeHint().height());
        const QImage image = card.grab().toImage();
        // Six pixels from the left at mid-height lies in the card's margin, where no part is
        // drawn, so the pixel shows the bare background.
        QCOMPARE(image.pixelColor(6, card.height() / 2), role("surface_container"));
        card.set_done(false);
        QCOMPARE(card.title().look().text, role("on_surface"));
        QCOMPARE(card.status_chip().look().border, role("outline_variant"));
        QVERIFY(recorder.events.isEmpty());
    }

    void menu_entries_request_edit_and_delete() {
        ItemCard card(item(11, "Queues"));
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        Recorder recorder(&card);
        // The choice has to be prepared before the click that opens the menu. Setting it up
        // afterwards would leave the open menu without an answer.
        choose_in_next_menu("Edit");
        QTest::mouseClick(&card, Qt::LeftButton, {}, card.menu_button().rect().center());
        choose_in_next_menu(locale_service::tr(strings::DIALOG_BTN_DELETE));
        QTest::mouseClick(&card, Qt::LeftButton, {}, card.menu_button().rect().center());
        QCOMPARE(recorder.events, (QStringList{"edit 11", "delete 11"}));
    }

    void an_item_without_id_reports_nothing() {
        RoadmapItem unsaved = item(1, "Draft");
        // The id is optional and is emptied here, since item() always sets one. The card still
        // ticks for the user, but with no id to name it sends no signal at all.
        unsaved.id.reset();
        ItemCard card(unsaved);
        card.resize(600, card.sizeHint().height());
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        Recorder recorder(&card);
        QTest::mouseClick(card.check_circle(), Qt::LeftButton);
        QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(6, 6));
        QTest::mouseClick(&card, Qt::LeftButton, {}, card.down_button().rect().center());
        QTest::mouseClick(&card, Qt::LeftButton, {}, card.up_button().rect().center());
        QVERIFY(card.is_done());
        QVERIFY(recorder.events.isEmpty());
    }

    void long_title_wraps_and_chips_stay_at_the_top() {
        QWidget holder;
        auto* layout = new QVBoxLayout(&holder);
        // The layout hands both cards to `holder` as their parent, which deletes them. That is why
        // they are created with new and never deleted here.
        auto* short_card = new ItemCard(item(1, "Stacks"));
        auto* long_card =
            new ItemCard(item(2, QString("Amortised analysis of dynamic arrays ").repeated(6)));
        // The title has 37 characters repeated six times, 222 in all, far too many for one line in
        // a window 520 wide.
        layout->addWidget(short_card);
        layout->addWidget(long_card);
        // The stretch takes the spare height, so the cards keep their own heights instead of
        // sharing the 800 pixels, and the height comparison below means something.
        layout->addStretch();
        holder.resize(520, 800);
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        const int line = QFontMetrics(long_card->title_font()).height();
        QVERIFY2(long_card->title().rect().height() >= 3 * line,
                 qPrintable(QString::number(long_card->title().rect().height())));
        QVERIFY(long_card->height() > short_card->height() + 2 * line);
        // These positions are relative to each card, so equal values mean the same distance from
        // the card's own top, however tall the title makes it.
        QCOMPARE(long_card->time_chip().rect().y(), short_card->time_chip().rect().y());
        QCOMPARE(long_card->up_button().rect().y(), short_card->up_button().rect().y());
    }

    void review_chip_shows_while_due_data() {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<bool>("dark");
        // Two rows are enough to try both directions and both themes once each, without running
        // all four combinations.
        QTest::newRow("left to right, light") << Qt::LeftToRight << false;
        QTest::newRow("right to left, dark") << Qt::RightToLeft << true;
    }

    // The chip leads the chip row in the review colours, clear of every other part, and goes
    // again, painted and all, when the item is no longer due.
    void review_chip_shows_while_due() {
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(bool, dark);
        // Applied before the card is built and before role() is called, so the card and the
        // expected colours come from the same palette.
        theme::apply_theme(qApp, dark ? theme::ThemeMode::DARK : theme::ThemeMode::LIGHT);
        ItemCard card(item(8, "Tries and prefix search", 25));
        card.setLayoutDirection(direction);
        card.resize(640, card.sizeHint().height());
        QVERIFY(!card.is_review_due());
        QVERIFY(card.review_chip() == nullptr);
        const int title_width = card.title().rect().width();

        card.set_review_due(true);
        // The chip narrows the title, which may then wrap differently, so the height is worked out
        // again for the same width.
        card.resize(640, card.heightForWidth(640));
        const ItemCard::Text* chip = card.review_chip();
        QVERIFY(chip != nullptr);
        QCOMPARE(chip->text(), locale_service::tr(strings::ITEM_CARD_REVIEW_CHIP));
        QCOMPARE(chip->look().text, role("review_fg"));
        QCOMPARE(chip->look().background, role("review_bg"));
        const QRect review = chip->rect();
        QVERIFY(card.rect().contains(review));
        for (const QRect& other :
             {card.title().rect(), card.time_chip().rect(), card.status_chip().rect(),
              card.up_button().rect(), card.menu_button().rect(), card.check_circle()->geometry()})
            QVERIFY(!review.intersects(other));
        QCOMPARE(review.center().y(), card.time_chip().rect().center().y());
        // Leading means left of the time chip in one direction and right of it in the other.
        if (direction == Qt::LeftToRight)
            QVERIFY(review.right() < card.time_chip().rect().left());
        else
            QVERIFY(review.left() > card.time_chip().rect().right());
        // The title gives up the room the chip takes.
        QVERIFY(card.title().rect().width() < title_width);
        // Three pixels in from the chip's edge at mid-height, meant to hit its fill. The point is
        // a plain value, so the same pixel can be read again after the chip has gone, when
        // review_chip() is null.
        const QPoint inside(review.left() + 3, review.center().y());
        QCOMPARE(card.grab().toImage().pixelColor(inside), role("review_bg"));

        card.set_review_due(false);
        QVERIFY(card.review_chip() == nullptr);
        QCOMPARE(card.title().rect().width(), title_width);
        QVERIFY(card.grab().toImage().pixelColor(inside) != role("review_bg"));
    }

    void review_chip_follows_the_language() {
        ItemCard card(item(9, "Union-find"));
        card.set_review_due(true);
        locale_service::set_locale("de");
        QCOMPARE(card.review_chip()->text(), locale_service::tr(strings::ITEM_CARD_REVIEW_CHIP));
        // The comparison above would also pass if the German text fell back to English. This line
        // rules that out.
        QVERIFY(card.review_chip()->text() != "Review");
        locale_service::set_locale("en");
        QCOMPARE(card.review_chip()->text(), QString("Review"));
    }

    void theme_and_language_switch_restyle_in_place() {
        ItemCard card(item(6, "Dijkstra", 20), true, false, task(6));
        // Done state and open task are set before the switch, so the restyle has to cover the
        // finished look and a body widget that already exists.
        card.set_done(true);
        card.toggle_task();
        theme::apply_theme(qApp, theme::ThemeMode::DARK);
        // Compared with the dark constants directly instead of through role(), so the expected
        // colours do not depend on the same lookup the card may use.
        QCOMPARE(card.time_chip().look().text, QColor(theme::DARK_ON_SURFACE_VARIANT));
        QCOMPARE(card.status_chip().look().background, QColor(theme::DARK_TERTIARY_CONTAINER));
        QCOMPARE(card.up_button().text_color(), QColor(theme::DARK_OUTLINE_VARIANT));
        QCOMPARE(card.task_label()->look().text, QColor(theme::DARK_ON_SURFACE_VARIANT));
        // The body is a widget coloured by a style sheet, so its colour is looked for in the
        // sheet's text; the painted parts offer look() instead.
        QVERIFY(card.task_body()->styleSheet().contains(theme::DARK_ON_SURFACE_VARIANT));
        card.resize(500, card.sizeHint().height());
        QCOMPARE(card.grab().toImage().pixelColor(6, card.height() / 2),
                 QColor(theme::DARK_SURFACE_CONTAINER));

        // Measured before the language changes, as the reference for the new width.
        const int english_chip = card.status_chip().rect().width();
        locale_service::set_locale("ar");
        QCOMPARE(card.time_chip().text(),
                 "\u23F1 20" + locale_service::tr(strings::DIALOG_ADD_ITEM_TIME_SUFFIX));
        QVERIFY(!card.time_chip().text().endsWith(" min"));
        QCOMPARE(card.status_chip().text(), locale_service::tr(strings::ITEM_STATUS_DONE));
        QVERIFY(card.status_chip().text() != "Done");
        // The chip is measured again for its new text.
        QVERIFY(card.status_chip().rect().width() != english_chip);
        QCOMPARE(card.task_label()->text(), locale_service::tr(strings::ITEM_CARD_TASK_LABEL));
        locale_service::set_locale("en");
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file, so its generated code has to be compiled
// in here.
QTEST_MAIN(TestItemCard)
#include "test_item_card.moc"
