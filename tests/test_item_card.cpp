#include "views/item_card.h"

#include "services/locale_service.h"
#include "strings.h"
#include "views/animated_controls.h"
#include "views/theme.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

RoadmapItem item(qint64 id, const QString& title, int minutes = 30, bool done = false) {
    RoadmapItem i;
    i.id = id;
    i.topic_id = 1;
    i.title = title;
    i.estimated_minutes = minutes;
    i.is_done = done;
    return i;
}

ComprehensionTask task(qint64 item_id) {
    ComprehensionTask t;
    t.item_id = item_id;
    t.body = "Explain why a heap gives O(log n) inserts.";
    return t;
}

QColor role(const char* key) {
    return theme::color(QString::fromLatin1(key));
}

// Chooses the entry with `action_text` in the next popup menu once it is open.
void choose_in_next_menu(const QString& action_text) {
    QTimer::singleShot(0, [action_text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            if (action->text() == action_text) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        menu->close();
    });
}

// Records every signal a card sends, in order, as "name id [flag]".
class Recorder : public QObject {
public:
    explicit Recorder(ItemCard* card) {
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
    QStringList events;
};

} // namespace

class TestItemCard : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QFile::remove(QDir::homePath() + "/.config/quillmark/settings.json");
        locale_service::set_locale("en");
        theme::apply_theme(qApp, theme::ThemeMode::LIGHT);
    }

    void parts_and_texts() {
        ItemCard card(item(7, "Binary heaps", 45));
        QCOMPARE(card.objectName(), QString("ItemCard"));
        QCOMPARE(card.title()->text(), QString("Binary heaps"));
        QCOMPARE(card.time_chip()->text(), QString("\u23F1 45 min"));
        QCOMPARE(card.status_chip()->text(), QString("To Do"));
        QCOMPARE(card.up_button()->text(), QString("\u2191"));
        QCOMPARE(card.down_button()->text(), QString("\u2193"));
        QCOMPARE(card.menu_button()->text(), QString("\u22EE"));
        for (const char* name : {"ItemCardTitle", "TimeChip", "StatusChipLabel", "ReorderUp",
                                 "ReorderDown", "KebabButton"})
            QVERIFY2(card.findChild<QWidget*>(name) != nullptr, name);
        // No task: no task row at all.
        QVERIFY(card.task_toggle() == nullptr);
        QVERIFY(card.findChild<QWidget*>("TaskToggle") == nullptr);
        QVERIFY(card.findChild<QWidget*>("TaskBody") == nullptr);
    }

    void task_section_starts_collapsed_and_toggles() {
        ItemCard card(item(7, "Binary heaps"), false, false, task(7));
        card.resize(600, card.sizeHint().height());
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QCOMPARE(card.task_label()->text(), QString("Task"));
        QCOMPARE(card.task_body()->text(), task(7).body);
        QVERIFY(card.task_body()->isHidden());
        QCOMPARE(card.task_toggle()->text(), QString("\u25B8"));
        QTest::mouseClick(card.task_toggle(), Qt::LeftButton);
        QVERIFY(card.task_body()->isVisible());
        QCOMPARE(card.task_toggle()->text(), QString("\u25BE"));
        QVERIFY(card.task_body()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QTest::mouseClick(card.task_toggle(), Qt::LeftButton);
        QVERIFY(card.task_body()->isHidden());
        QCOMPARE(card.task_toggle()->text(), QString("\u25B8"));
    }

    void move_buttons_follow_first_and_last_data() {
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("last");
        QTest::newRow("middle") << false << false;
        QTest::newRow("first") << true << false;
        QTest::newRow("last") << false << true;
        QTest::newRow("single") << true << true;
    }

    void move_buttons_follow_first_and_last() {
        QFETCH(bool, first);
        QFETCH(bool, last);
        ItemCard card(item(3, "Tries"), first, last);
        QCOMPARE(card.up_button()->isEnabled(), !first);
        QCOMPARE(card.down_button()->isEnabled(), !last);
        QCOMPARE(card.up_button()->text_color(),
                 role(first ? "outline_variant" : "on_surface_variant"));
        QCOMPARE(card.down_button()->text_color(),
                 role(last ? "outline_variant" : "on_surface_variant"));
    }

    // Where a left click lands decides what the card reports.
    void clicks_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("first");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("check circle ticks and does not open")
            << "check" << false << QStringList{"toggled 9 1"};
        QTest::newRow("title opens") << "title" << false << QStringList{"open 9"};
        QTest::newRow("card body opens") << "card" << false << QStringList{"open 9"};
        QTest::newRow("status chip opens") << "status" << false << QStringList{"open 9"};
        QTest::newRow("up moves") << "up" << false << QStringList{"up 9"};
        QTest::newRow("down moves") << "down" << false << QStringList{"down 9"};
        // A disabled Qt button takes the press too, so a greyed arrow never opens the item.
        QTest::newRow("disabled up takes the press") << "up" << true << QStringList{};
    }

    void clicks() {
        QFETCH(QString, target);
        QFETCH(bool, first);
        QFETCH(QStringList, expected);
        ItemCard card(item(9, "Graphs"), first, false);
        card.resize(640, card.sizeHint().height());
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        Recorder recorder(&card);
        const QMap<QString, QWidget*> targets = {
            {"check", card.check_circle()}, {"title", card.title()},
            {"status", card.status_chip()}, {"up", card.up_button()},
            {"down", card.down_button()},   {"card", &card},
        };
        QWidget* widget = targets.value(target);
        // The card itself is clicked in its leading margin, clear of every child.
        const QPoint at = widget == &card ? QPoint(6, card.height() / 2) : widget->rect().center();
        QTest::mouseClick(widget, Qt::LeftButton, {}, at);
        QCOMPARE(recorder.events, expected);
    }

    void ticking_emits_both_ways_and_restyles() {
        ItemCard card(item(4, "Sorting"));
        Recorder recorder(&card);
        QTest::mouseClick(card.check_circle(), Qt::LeftButton);
        QVERIFY(card.is_done());
        QCOMPARE(card.status_chip()->text(), QString("Done"));
        QVERIFY(card.title()->look().struck);
        QTest::mouseClick(card.check_circle(), Qt::LeftButton);
        QVERIFY(!card.is_done());
        QCOMPARE(recorder.events, (QStringList{"toggled 4 1", "toggled 4 0"}));
        QVERIFY(!card.title()->look().struck);
        QCOMPARE(card.status_chip()->text(), QString("To Do"));
    }

    void set_done_changes_the_look_and_emits_nothing() {
        ItemCard card(item(5, "Hash maps"));
        Recorder recorder(&card);
        card.set_done(true);
        QVERIFY(card.is_done());
        QCOMPARE(card.check_circle()->progress(), 1.0);
        QVERIFY(card.title()->look().struck);
        QCOMPARE(card.title()->look().text, role("on_surface_variant"));
        QCOMPARE(card.status_chip()->text(), QString("Done"));
        QCOMPARE(card.status_chip()->look().background, role("tertiary_container"));
        QCOMPARE(card.status_chip()->look().text, role("on_tertiary_container"));
        // The done card's own background.
        card.resize(500, card.sizeHint().height());
        const QImage image = card.grab().toImage();
        QCOMPARE(image.pixelColor(6, card.height() / 2), role("surface_container"));
        card.set_done(false);
        QCOMPARE(card.title()->look().text, role("on_surface"));
        QCOMPARE(card.status_chip()->look().border, role("outline_variant"));
        QVERIFY(recorder.events.isEmpty());
    }

    void menu_entries_request_edit_and_delete() {
        ItemCard card(item(11, "Queues"));
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        Recorder recorder(&card);
        choose_in_next_menu("Edit");
        QTest::mouseClick(card.menu_button(), Qt::LeftButton);
        choose_in_next_menu(locale_service::tr(strings::DIALOG_BTN_DELETE));
        QTest::mouseClick(card.menu_button(), Qt::LeftButton);
        QCOMPARE(recorder.events, (QStringList{"edit 11", "delete 11"}));
    }

    void an_item_without_id_reports_nothing() {
        RoadmapItem unsaved = item(1, "Draft");
        unsaved.id.reset();
        ItemCard card(unsaved);
        card.resize(600, card.sizeHint().height());
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        Recorder recorder(&card);
        QTest::mouseClick(card.check_circle(), Qt::LeftButton);
        QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(6, 6));
        QTest::mouseClick(card.down_button(), Qt::LeftButton);
        QVERIFY(card.is_done());
        QVERIFY(recorder.events.isEmpty());
    }

    void long_title_wraps_and_chips_stay_at_the_top() {
        QWidget holder;
        auto* layout = new QVBoxLayout(&holder);
        auto* short_card = new ItemCard(item(1, "Stacks"));
        auto* long_card =
            new ItemCard(item(2, QString("Amortised analysis of dynamic arrays ").repeated(6)));
        layout->addWidget(short_card);
        layout->addWidget(long_card);
        layout->addStretch();
        holder.resize(520, 800);
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        const int line = QFontMetrics(long_card->title()->text_font()).height();
        QVERIFY2(long_card->title()->height() >= 3 * line,
                 qPrintable(QString::number(long_card->title()->height())));
        QVERIFY(long_card->height() > short_card->height() + 2 * line);
        QCOMPARE(long_card->time_chip()->y(), short_card->time_chip()->y());
        QCOMPARE(long_card->up_button()->y(), short_card->up_button()->y());
    }

    void theme_and_language_switch_restyle_in_place() {
        ItemCard card(item(6, "Dijkstra", 20), true, false, task(6));
        card.set_done(true);
        theme::apply_theme(qApp, theme::ThemeMode::DARK);
        QCOMPARE(card.time_chip()->look().text, QColor(theme::DARK_ON_SURFACE_VARIANT));
        QCOMPARE(card.status_chip()->look().background, QColor(theme::DARK_TERTIARY_CONTAINER));
        QCOMPARE(card.up_button()->text_color(), QColor(theme::DARK_OUTLINE_VARIANT));
        QVERIFY(card.task_body()->styleSheet().contains(theme::DARK_ON_SURFACE_VARIANT));
        card.resize(500, card.sizeHint().height());
        QCOMPARE(card.grab().toImage().pixelColor(6, card.height() / 2),
                 QColor(theme::DARK_SURFACE_CONTAINER));

        locale_service::set_locale("ar");
        QCOMPARE(card.time_chip()->text(),
                 "\u23F1 20" + locale_service::tr(strings::DIALOG_ADD_ITEM_TIME_SUFFIX));
        QVERIFY(!card.time_chip()->text().endsWith(" min"));
        QCOMPARE(card.status_chip()->text(), locale_service::tr(strings::FILTER_DONE));
        QVERIFY(card.status_chip()->text() != "Done");
        QCOMPARE(card.task_label()->text(), locale_service::tr(strings::ITEM_CARD_TASK_LABEL));
        locale_service::set_locale("en");
    }
};

QTEST_MAIN(TestItemCard)
#include "test_item_card.moc"
