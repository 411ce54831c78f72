/*
 * Runs an ItemController against a real ItemsPanel and a Localbase backend, and compares what the
 * panel shows, what is stored and what the two callbacks reported. A test seeds its own topic with
 * make_items, queues its answer to a dialog with when_open, then emits a panel signal or clicks a
 * card. Checks made before settle_data see the change shown at once; those after it see the change
 * confirmed or taken back. The backend, session bus, clock and scheduler are shared by the whole
 * run, so a test that adds a trigger or moves the clock has to undo it.
 */
#include "controllers/item_controller.h"

#include "db/client.h"
#include "db/repository.h"
#include "services/auth.h"
#include "services/clock.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "strings.h"
#include "support/data_thread.h"
#include "support/label_probes.h"
#include "support/fake_http_server.h"
#include "support/fake_notification_server.h"
#include "support/localbase_fixture.h"
#include "views/animated_controls.h"
#include "views/components.h"
#include "views/dialogs/add_item_dialog.h"
#include "views/dialogs/edit_item_dialog.h"
#include "views/dialogs/item_detail_dialog.h"
#include "views/item_card.h"
#include "views/items_panel.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVariantAnimation>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

namespace {

// The manual clock starts here and moves only when a test sets it, so reminder times do not depend
// on the time of day of the run.
const QDateTime START = QDateTime(QDate(2026, 1, 5), QTime(9, 0));
// ANTHROPIC_BASE_URL is set to the fake server's address plus "/proxy/"; a request for
// "v1/messages" below it arrives under this path, where the response is queued.
constexpr char MESSAGES_PATH[] = "/proxy/v1/messages";

// Has to be called before the signal that opens the box, because the box is answered while the
// emit is still running.
void answer_delete(bool confirm) {
    when_open<QMessageBox>([confirm](QMessageBox* box) {
        // Clicks the first button whose being destructive equals confirm: with true that is the
        // delete button, with false the first button of another role. The return ends the loop
        // once the box has been answered.
        for (QAbstractButton* button : box->buttons())
            if ((box->buttonRole(button) == QMessageBox::DestructiveRole) == confirm) {
                button->click();
                return;
            }
    });
}

// A running total. Tests take it before and after an action and compare the difference, so
// requests made while preparing do not count.
qint64 requests() {
    return client::get_client().request_count();
}

// Keeps the order of the list, so comparing two results checks the order of the items as well as
// their names.
QStringList titles(const QList<RoadmapItem>& items) {
    QStringList result;
    for (const RoadmapItem& item : items)
        result.append(item.title);
    return result;
}

} // namespace

// The members are destroyed in reverse order of declaration: the controller goes before the
// scheduler, panel and window it was given, and the scheduler before the clock it reads.
class TestItemController : public QObject {
    Q_OBJECT

private:
    PrivateSessionBus m_bus;
    std::unique_ptr<FakeNotificationServer> m_notifications;
    std::unique_ptr<LocalbaseFixture> m_backend;
    ManualClock m_clock{START};
    std::unique_ptr<scheduler::Scheduler> m_scheduler;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its Qt child. It dangles from the reset of the window in cleanup until
    // the next init.
    ItemsPanel* m_panel = nullptr;
    std::unique_ptr<ItemController> m_controller;
    // Held from the end of init until cleanup. In between, repository calls made by the test
    // itself are wrapped in direct or DirectRequests.
    std::optional<UiThreadGuard> m_guard;
    // Texts passed to the controller's error callback, in order, so that a test sees both a wrong
    // message and a second one.
    QStringList m_errors;
    // Calls of the controller's change callback. A stored add, delete or tick raises it by one;
    // edits, moves and refused writes leave it alone.
    int m_changes = 0;
    // A new topic for each test, so rows left by earlier tests never turn up in its lists.
    qint64 m_topic = 0;

    // Items of the test's topic with these orders, titled "A", "B", … in creation order, shown.
    QList<RoadmapItem> make_items(const QList<int>& orders) {
        // Lives until the return, so it covers the creates and the read that fills the panel.
        const client::DirectRequests prepared;
        QList<RoadmapItem> items;
        // The letter comes from the position in orders: index 0 gives "A", index 14 gives "O".
        // More than 26 entries would run past "Z".
        for (qsizetype i = 0; i < orders.size(); ++i)
            items.append(repository::create_roadmap_item(
                m_topic, QString(QChar(char16_t(u'A' + i))), QString(), orders[i], 10));
        // The panel gets the list as the backend sorts it, while the returned list stays in
        // creation order. With orders 2, 1, 1 the panel shows B, C, A but the result is A, B, C,
        // so an index means the same item in both only when the orders do not fall.
        m_panel->set_items(repository::get_items_by_topic(m_topic));
        return items;
    }

    // Reads the backend afresh each time. Call it after settle_data, or a write still on its way
    // is missed.
    QStringList stored_titles() const {
        return direct([this] { return titles(repository::get_items_by_topic(m_topic)); });
    }

    // The item must still exist, because the lookup result is dereferenced without a check.
    bool stored_done(qint64 item_id) const {
        return direct([item_id] { return repository::get_item_by_id(item_id)->is_done; });
    }

    // The backend refuses (400) every change of an item's done state until accepted again.
    void refuse_done_changes() {
        // The function has to exist before the trigger that names it can be created.
        m_backend->sql("create function refuse_done() returns trigger language plpgsql as $$ "
                       "begin raise exception 'refused'; end $$");
        // "Update of is_done" limits the refusal to statements that set this column, so creating
        // items and changing their other fields still work.
        m_backend->sql("create trigger refuse_done before update of is_done on roadmap_items "
                       "for each row execute function refuse_done()");
    }

    // The trigger goes first: PostgreSQL does not drop a function that a trigger still depends on.
    // Call this within the same test, since the table is shared with the tests that follow.
    void accept_done_changes() {
        m_backend->sql("drop trigger refuse_done on roadmap_items");
        m_backend->sql("drop function refuse_done");
    }

    // Searches what the panel shows, not what is stored. The first item with the title wins, and a
    // title that is not shown gives nullptr.
    ItemCard* card_titled(const QString& title) const {
        for (const RoadmapItem& item : m_panel->items())
            if (item.title == title)
                return m_panel->card(*item.id);
        return nullptr;
    }

private slots:
    // The steps build on each other: the notification server needs a session bus, and signing up
    // needs the client to point at the backend first. Everything created here stays for the whole
    // run.
    void initTestCase() {
        QString error;
        // Skips only when the private bus did not start and there is no session bus to fall back
        // on.
        if (!m_bus.start(&error) && !FakeNotificationServer::session_bus_available())
            QSKIP("no D-Bus session bus; run the tests under dbus-run-session (scripts/test does)");
        m_notifications = std::make_unique<FakeNotificationServer>();
        QVERIFY2(m_notifications->start(&error), qPrintable(error));
        m_backend = std::make_unique<LocalbaseFixture>();
        QVERIFY2(m_backend->ok(), qPrintable(m_backend->error()));
        client::override_settings_for_tests(m_backend->url(), m_backend->anon_key());
        QVERIFY(auth::sign_up("items@example.com", "secret-pw", "Items"));
        m_scheduler = std::make_unique<scheduler::Scheduler>(m_clock);
        m_scheduler->start();
    }

    // Everything a test may have changed is set again here: language, backend address, recorded
    // errors and count. The window, panel and controller are new for each test.
    void init() {
        locale_service::set_locale("en");
        client::redirect_for_tests(m_backend->url());
        m_window = std::make_unique<QWidget>();
        m_panel = new ItemsPanel(m_window.get());
        m_errors.clear();
        m_changes = 0;
        // Creating the topic is a request on the test's own thread, so it comes before the guard
        // is put up below.
        m_topic = *repository::create_topic("Rust").id;
        // The callbacks only record, so a test can check what was reported after the data has
        // settled.
        m_controller = std::make_unique<ItemController>(
            m_panel, m_topic, m_window.get(), [this](const QString& m) { m_errors.append(m); },
            [this] { ++m_changes; }, *m_scheduler);
        m_guard.emplace();
    }

    // The order matters: outstanding requests finish while the panel and controller still exist to
    // take the answers, and the controller goes before the window that owns its panel.
    void cleanup() {
        QVERIFY(settle_data());
        m_guard.reset();
        m_controller.reset();
        m_window.reset();
        // The scheduler outlives the test, so a reminder left in it could fire during the next
        // one.
        notification::clear_all(*m_scheduler);
        m_notifications->clear();
        client::redirect_for_tests(m_backend->url());
    }

    void cleanupTestCase() {
        // Null when initTestCase was skipped or failed before it got as far as the scheduler.
        if (m_scheduler)
            m_scheduler->shutdown();
    }

    // The proposal is the highest order plus one, not the number of items: 0, 1, 4 gives 5
    // although there are three, and 7, 2 gives 8 although the item created last has 2. An empty
    // topic starts at 1.
    void proposed_order_data() {
        QTest::addColumn<QList<int>>("orders");
        QTest::addColumn<int>("proposed");
        QTest::newRow("gap") << QList<int>{0, 1, 4} << 5;
        QTest::newRow("unordered") << QList<int>{7, 2} << 8;
        QTest::newRow("empty topic") << QList<int>{} << 1;
    }

    void proposed_order() {
        QFETCH(QList<int>, orders);
        QFETCH(int, proposed);
        make_items(orders);
        // No row expects -1, so a dialog that never opened fails the comparison.
        int shown = -1;
        when_open<AddItemDialog>([&shown](AddItemDialog* dialog) {
            shown = dialog->order_stepper()->value();
            dialog->reject();
        });
        // The dialog opens, is answered and closes before this emit returns, which is why its
        // value can be compared on the next line.
        emit m_panel->add_item_requested();
        QCOMPARE(shown, proposed);
        QCOMPARE(m_changes, 0);
    }

    // Order 1 ties with B, and the new item still comes after it. The spaces around the title are
    // trimmed: "  Lifetimes " is stored as "Lifetimes".
    void add_is_stored_and_shown() {
        make_items({0, 1});
        const qint64 before = requests();
        when_open<AddItemDialog>([](AddItemDialog* dialog) {
            dialog->title_field()->setText("  Lifetimes ");
            dialog->notes_field()->setPlainText("Read chapter 10");
            dialog->order_stepper()->setValue(1);
            dialog->submit_button()->click();
        });
        emit m_panel->add_item_requested();
        // Shown at once, stored on the data thread.
        QCOMPARE(titles(m_panel->items()), (QStringList{"A", "B", "Lifetimes"}));
        QVERIFY(settle_data());
        // Create, then the items and their tasks for the panel.
        QCOMPARE(requests() - before, 3);
        QCOMPARE(stored_titles(), (QStringList{"A", "B", "Lifetimes"}));
        QCOMPARE(titles(m_panel->items()), stored_titles());
        const RoadmapItem added = m_panel->items().last();
        QCOMPARE(added.body, QString("Read chapter 10"));
        QCOMPARE(added.item_order, 1);
        // The test leaves the minutes stepper alone, so 30 is the value the dialog starts with.
        QCOMPARE(added.estimated_minutes, 30);
        QCOMPARE(m_changes, 1);
        QVERIFY(m_errors.isEmpty());
    }

    // The backend refuses the new item: the card shown at once goes again, with the error.
    void refused_create_is_taken_back() {
        make_items({0});
        // An exception in a "before insert" trigger aborts the statement, so no row is written. It
        // is set up after make_items, whose own inserts it would refuse too.
        m_backend->sql("create function refuse_insert() returns trigger language plpgsql as $$ "
                       "begin raise exception 'refused'; end $$");
        m_backend->sql("create trigger refuse before insert on roadmap_items for each row "
                       "execute function refuse_insert()");
        when_open<AddItemDialog>([](AddItemDialog* dialog) {
            dialog->title_field()->setText("Traits");
            dialog->submit_button()->click();
        });
        emit m_panel->add_item_requested();
        QCOMPARE(titles(m_panel->items()), (QStringList{"A", "Traits"}));
        QVERIFY(settle_data());
        // Dropped before the results are compared, because a failed comparison leaves the function
        // at once and the trigger would then refuse the items of later tests.
        m_backend->sql("drop trigger refuse on roadmap_items");
        m_backend->sql("drop function refuse_insert");
        QCOMPARE(m_errors, QStringList{locale_service::tr(strings::ERR_SAVE_ITEM)});
        QCOMPARE(stored_titles(), QStringList{"A"});
        QCOMPARE(titles(m_panel->items()), stored_titles());
        QCOMPARE(m_changes, 0);
    }

    // An item ticked before the backend has answered its create is ticked once stored.
    void tick_follows_a_provisional_item() {
        make_items({0});
        when_open<AddItemDialog>([](AddItemDialog* dialog) {
            dialog->title_field()->setText("Traits");
            dialog->submit_button()->click();
        });
        emit m_panel->add_item_requested();
        const RoadmapItem added = m_panel->items().last();
        // A negative id marks an item that the backend has not numbered yet.
        QVERIFY(*added.id < 0);
        // There is no stored row to update at this moment, so the tick has to wait for the create
        // and then go to the id that the backend assigned.
        QTest::mouseClick(m_panel->card(*added.id)->check_circle(), Qt::LeftButton);
        QVERIFY(settle_data());
        // Read from the panel again: the copy in added still carries the negative id, which no
        // longer belongs to a card.
        const RoadmapItem stored = m_panel->items().last();
        QCOMPARE(stored.title, QString("Traits"));
        QVERIFY(*stored.id > 0);
        QVERIFY(stored_done(*stored.id));
        QVERIFY(m_errors.isEmpty());
    }

    // Changes the title and the minutes, from 10 to 45, in one submit. Neither counts as a change
    // for the callback, so m_changes stays 0.
    void edit_is_stored_and_shown() {
        const auto items = make_items({0, 1});
        const qint64 before = requests();
        when_open<EditItemDialog>([](EditItemDialog* dialog) {
            dialog->title_field()->setText("Borrowing");
            dialog->minutes_stepper()->setValue(45);
            dialog->submit_button()->click();
        });
        emit m_panel->edit_item_requested(*items[1].id);
        // Checked before settle_data, so this is the edit as shown at once and not an answer from
        // the backend.
        QCOMPARE(m_panel->items()[1].title, QString("Borrowing"));
        QVERIFY(settle_data());
        // The update alone: the dialog and the panel show what the panel had.
        QCOMPARE(requests() - before, 1);
        QCOMPARE(stored_titles(), (QStringList{"A", "Borrowing"}));
        QCOMPARE(m_panel->items()[1].title, QString("Borrowing"));
        QCOMPARE(m_panel->items()[1].estimated_minutes, 45);
        QCOMPARE(m_changes, 0);
    }

    // Declines first and confirms second, on the same item. The first half shows that the question
    // alone removes nothing and reports no change.
    void delete_after_confirmation() {
        const auto items = make_items({0, 1, 2});
        answer_delete(false);
        emit m_panel->delete_item_requested(*items[1].id);
        QVERIFY(settle_data());
        QCOMPARE(stored_titles(), (QStringList{"A", "B", "C"}));
        QCOMPARE(m_changes, 0);

        QString asked;
        // This probe only reads the question and leaves the box open; the answer queued after it
        // closes the box.
        when_open<QMessageBox>([&asked](QMessageBox* box) { asked = box->text(); });
        answer_delete(true);
        const qint64 before = requests();
        emit m_panel->delete_item_requested(*items[1].id);
        QVERIFY2(asked.contains("B"), qPrintable(asked));
        QCOMPARE(titles(m_panel->items()), (QStringList{"A", "C"}));
        QVERIFY(settle_data());
        // The delete alone.
        QCOMPARE(requests() - before, 1);
        QCOMPARE(stored_titles(), (QStringList{"A", "C"}));
        QCOMPARE(titles(m_panel->items()), stored_titles());
        QCOMPARE(m_changes, 1);
    }

    // The title in the question is the user's text: a tag in it is shown, not obeyed.
    void confirmation_shows_the_title_as_written() {
        // The item is created and the panel filled within one direct call. The title needs its own
        // create, because make_items only gives single letters.
        const RoadmapItem tagged = direct([this] {
            const RoadmapItem created =
                repository::create_roadmap_item(m_topic, "The <p> tag", QString(), 0, 10);
            m_panel->set_items(repository::get_items_by_topic(m_topic));
            return created;
        });
        bool as_written = false;
        when_open<QMessageBox>([&as_written](QMessageBox* box) {
            // This is the object name that QMessageBox gives its text label. If the label is not
            // found, as_written stays false and the test fails.
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            // The text alone would pass even if the tag were interpreted on screen, so the layout
            // of the label is compared with plain text too.
            as_written = label != nullptr && box->text().contains("The <p> tag") &&
                         lays_out_as_plain_text(*label, box->text());
        });
        answer_delete(false);
        emit m_panel->delete_item_requested(*tagged.id);
        QVERIFY(as_written);
    }

    // Moving item 15 of 19 down three places takes three clicks on the same spot: the list
    // keeps its place, the moved card stays in view and no card enters again.
    void moves_keep_the_place_and_the_card_in_view() {
        QList<int> orders;
        for (int i = 0; i < 19; ++i)
            orders << i;
        const auto items = make_items(orders);
        // Too low for 19 cards, so the list has to scroll; the check that scrolled is above 0
        // confirms it.
        m_panel->setGeometry(0, 0, 800, 500);
        m_window->resize(800, 500);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Jumps the entry animation to its end, which stops it. From here on, any other state than
        // Stopped means that the cards entered again.
        QVariantAnimation* cascade = m_panel->entry_animation();
        cascade->setCurrentTime(cascade->duration());
        // Lets pending layout work run before positions and the scroll bar are read.
        QApplication::processEvents();
        QScrollArea* scroll = m_panel->scroll_area();
        // Index 14 is the fifteenth item, "O". Its id is kept because the position changes with
        // each click.
        const qint64 moved = *items[14].id;
        scroll->ensureWidgetVisible(m_panel->card(moved));
        const int scrolled = scroll->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);
        for (int step = 0; step < 3; ++step) {
            // Looked up by id in each round, so no card pointer is kept across a move.
            ItemCard* card = m_panel->card(moved);
            // The card's rectangle in viewport coordinates. The viewport has to contain all of it,
            // so a card that is cut off at the edge fails too.
            const QRect at(card->mapTo(scroll->viewport(), QPoint(0, 0)), card->size());
            QVERIFY2(scroll->viewport()->rect().contains(at), qPrintable(QString::number(step)));
            QTest::mouseClick(card, Qt::LeftButton, {}, card->down_button().rect().center());
            QCOMPARE(cascade->state(), QAbstractAnimation::Stopped);
            // The list may scroll further down to follow the card, but must not jump back towards
            // the top.
            QVERIFY(scroll->verticalScrollBar()->value() >= scrolled);
        }
        // Index 14 plus three moves is 17, one short of the end of the list at 18.
        QCOMPARE(titles(m_panel->items()).indexOf("O"), 17);
        ItemCard* card = m_panel->card(moved);
        QCOMPARE(card->entry_opacity(), 1.0);
        const QRect at(card->mapTo(scroll->viewport(), QPoint(0, 0)), card->size());
        QVERIFY(scroll->viewport()->rect().contains(at));
    }

    // Orders are given in creation order, and -1 moves up, 1 down. With equal values a swap
    // changes nothing, so D can only pass C in 0, 0, 0, 0 once their values differ. In 2, 1, 1 the
    // list reads B, C, A, and moving A up must pass C but not B.
    void move_changes_the_visible_order_data() {
        QTest::addColumn<QList<int>>("orders");
        QTest::addColumn<QString>("moved");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("distinct up")
            << QList<int>{0, 1, 2} << "C" << -1 << QStringList{"A", "C", "B"};
        QTest::newRow("distinct down")
            << QList<int>{1, 5, 9} << "A" << 1 << QStringList{"B", "A", "C"};
        QTest::newRow("all equal, last up")
            << QList<int>{0, 0, 0, 0} << "D" << -1 << QStringList{"A", "B", "D", "C"};
        QTest::newRow("all equal, first down")
            << QList<int>{3, 3, 3} << "A" << 1 << QStringList{"B", "A", "C"};
        // Swapping the two values would also pass "B", which shares the lower value.
        QTest::newRow("tie before the pair")
            << QList<int>{2, 1, 1} << "A" << -1 << QStringList{"B", "A", "C"};
        // There is no neighbour in that direction, so the list stays as it is and no error is
        // reported.
        QTest::newRow("first up does nothing")
            << QList<int>{0, 1} << "A" << -1 << QStringList{"A", "B"};
        QTest::newRow("last down does nothing")
            << QList<int>{0, 1} << "B" << 1 << QStringList{"A", "B"};
    }

    // The same order is expected three times: in the panel at once, in the backend after the
    // writes, and in the panel after the answers.
    void move_changes_the_visible_order() {
        QFETCH(QList<int>, orders);
        QFETCH(QString, moved);
        QFETCH(int, direction);
        QFETCH(QStringList, expected);
        make_items(orders);
        const qint64 id = *card_titled(moved)->item_id();
        emit m_panel->reorder_item_requested(id, direction);
        QCOMPARE(titles(m_panel->items()), expected);
        QVERIFY(settle_data());
        QCOMPARE(stored_titles(), expected);
        QCOMPARE(titles(m_panel->items()), expected);
        QVERIFY(m_errors.isEmpty());
        QCOMPARE(m_changes, 0);
    }

    // D and E swap their values 3 and 4, and the six other rows are not written. With eight items,
    // renumbering the whole list would show up in the count.
    void move_of_distinct_orders_costs_two_writes() {
        make_items({0, 1, 2, 3, 4, 5, 6, 7});
        const qint64 before = requests();
        ItemCard* d = card_titled("D");
        QTest::mouseClick(d, Qt::LeftButton, {}, d->down_button().rect().center());
        QVERIFY(settle_data());
        // The two writes alone.
        QCOMPARE(requests() - before, 2);
        QCOMPARE(stored_titles(), (QStringList{"A", "B", "C", "E", "D", "F", "G", "H"}));
    }

    void failed_second_write_puts_the_first_back() {
        // Moving A down swaps the values of A and B: A is written first, then B.
        const auto items = make_items({0, 1, 1});
        // B's row refuses any change of order.
        m_backend->sql("create function refuse_order() returns trigger language plpgsql as $$ "
                       "begin raise exception 'refused'; end $$");
        // The condition on old.id limits the refusal to B, so both the first write of A and the
        // one that puts it back go through.
        m_backend->sql(QString("create trigger refuse before update of item_order on "
                               "roadmap_items for each row when (old.id = %1) "
                               "execute function refuse_order()")
                           .arg(*items[1].id));
        const qint64 before = requests();
        emit m_panel->reorder_item_requested(*items[0].id, 1);
        QCOMPARE(titles(m_panel->items()), (QStringList{"B", "A", "C"}));
        QVERIFY(settle_data());
        const qint64 used = requests() - before;
        m_backend->sql("drop trigger refuse on roadmap_items");
        m_backend->sql("drop function refuse_order");
        // A, B (refused), A put back.
        QCOMPARE(used, 3);
        QCOMPARE(m_errors, QStringList{locale_service::tr(strings::ERR_SAVE_ITEM)});
        // The values are compared as well as the titles. If A were left at 1, all three items
        // would tie at 1, and since ties are listed in creation order the titles would still read
        // A, B, C.
        QList<int> stored;
        for (const RoadmapItem& item :
             direct([this] { return repository::get_items_by_topic(m_topic); }))
            stored.append(item.item_order);
        QCOMPARE(stored, (QList<int>{0, 1, 1}));
        QCOMPARE(stored_titles(), (QStringList{"A", "B", "C"}));
        QCOMPARE(titles(m_panel->items()), stored_titles());
    }

    // First ticks an item whose reminder is running, then unticks another one. Only the tick may
    // end a reminder.
    void tick_saves_and_stops_the_reminder() {
        const auto items = make_items({0, 1});
        const qint64 a = *items[0].id;
        const qint64 b = *items[1].id;
        // Shows one notification right away and stays pending until it is acknowledged or stopped.
        notification::fire_until_ack(a, "Rust", "A", *m_scheduler);
        QCOMPARE(m_notifications->count(), 1);
        const qint64 before = requests();
        QTest::mouseClick(m_panel->card(a)->check_circle(), Qt::LeftButton);
        QVERIFY(settle_data());
        // One write; the panel already shows the state.
        QCOMPARE(requests() - before, 1);
        QVERIFY(!notification::is_pending(a));
        // The pending mark and the scheduler's job are checked separately, since either could be
        // left behind without the other.
        QVERIFY(!m_scheduler->get_job(notification::job_id_for(a)));
        QVERIFY(stored_done(a));
        QCOMPARE(m_changes, 1);
        // Six minutes on the manual clock give a leftover job the chance to fire, and the short
        // real wait gives the scheduler time to notice. The count has to stay at 1.
        m_clock.set(START.addSecs(6 * 60));
        QTest::qWait(200);
        QCOMPARE(m_notifications->count(), 1);

        // Marking an item not done leaves its reminder alone.
        m_panel->set_items(direct([this, b] {
            repository::update_item_done(b, true);
            return repository::get_items_by_topic(m_topic);
        }));
        notification::fire_until_ack(b, "Rust", "B", *m_scheduler);
        QTest::mouseClick(m_panel->card(b)->check_circle(), Qt::LeftButton);
        QVERIFY(settle_data());
        QVERIFY(!stored_done(b));
        QVERIFY(notification::is_pending(b));
        // The clock is shared with the tests that follow, so it goes back to the start.
        m_clock.set(START);
    }

    // Without this the reminder would go on repeating for an item that no longer exists.
    void deleting_a_pending_item_stops_its_reminder() {
        const auto items = make_items({0});
        const qint64 a = *items[0].id;
        notification::fire_until_ack(a, "Rust", "A", *m_scheduler);
        answer_delete(true);
        emit m_panel->delete_item_requested(a);
        QVERIFY(settle_data());
        QVERIFY(!notification::is_pending(a));
        QVERIFY(!m_scheduler->get_job(notification::job_id_for(a)));
        QVERIFY(m_panel->items().isEmpty());
    }

    // The backend refuses the tick: the card shows what is stored, the reminder stays.
    void refused_tick_puts_the_card_back() {
        const auto items = make_items({0, 1});
        const qint64 a = *items[0].id;
        notification::fire_until_ack(a, "Rust", "A", *m_scheduler);
        refuse_done_changes();
        QTest::mouseClick(m_panel->card(a)->check_circle(), Qt::LeftButton);
        // The tick shows before the backend has answered. Without this check, a card that never
        // changed would pass the later ones.
        QVERIFY(m_panel->card(a)->is_done());
        QVERIFY(settle_data());
        accept_done_changes();
        QCOMPARE(m_errors, QStringList{locale_service::tr(strings::ERR_SAVE_ITEM)});
        QVERIFY(!m_panel->card(a)->is_done());
        // The card and the panel's own list each hold the state, so both have to be put back.
        QVERIFY(!m_panel->items()[0].is_done);
        QVERIFY(notification::is_pending(a));
        QVERIFY(!stored_done(a));
        QCOMPARE(m_changes, 0);
    }

    // Three clicks go from to-do to done, back and to done again. The odd number leaves the item
    // in another state than it started in, so the last write has to win.
    void reader_marks_twice_and_the_card_follows() {
        const auto items = make_items({0});
        const qint64 a = *items[0].id;
        qint64 marks = -1;
        when_open<ItemDetailDialog>([&marks](ItemDetailDialog* dialog) {
            // Taken inside the dialog, after the reads that opened it, so marks holds the three
            // writes alone; the count outside the dialog comes to 5.
            const qint64 before = requests();
            dialog->mark_button()->click();
            dialog->mark_button()->click();
            dialog->mark_button()->click();
            QVERIFY(settle_data());
            marks = requests() - before;
            dialog->accept();
        });
        const qint64 before = requests();
        m_panel->open_item_requested(a);
        QVERIFY(settle_data());
        // Item and tasks, then one write per Mark.
        QCOMPARE(marks, 3);
        QCOMPARE(requests() - before, 2 + 3);
        QVERIFY(stored_done(a));
        QVERIFY(m_panel->card(a)->is_done());
        QVERIFY(m_panel->items()[0].is_done);
        QCOMPARE(m_changes, 3);
    }

    void refused_mark_puts_the_reader_back() {
        const auto items = make_items({0});
        const qint64 a = *items[0].id;
        bool reader_back = false;
        // The refusal starts only once the reader is open and ends before it closes. A failing
        // QVERIFY in here leaves just the lambda, so the result is carried out in reader_back.
        when_open<ItemDetailDialog>([&](ItemDetailDialog* dialog) {
            refuse_done_changes();
            dialog->mark_button()->click();
            QVERIFY(settle_data());
            accept_done_changes();
            reader_back =
                !dialog->is_done() && dialog->status_chip()->variant() == "to-do" &&
                dialog->mark_button()->text() == locale_service::tr(strings::DIALOG_BTN_MARK_READ);
            dialog->accept();
        });
        m_panel->open_item_requested(a);
        QVERIFY(settle_data());
        QVERIFY(reader_back);
        QCOMPARE(m_errors, QStringList{locale_service::tr(strings::ERR_SAVE_ITEM)});
        QVERIFY(!m_panel->card(a)->is_done());
        QVERIFY(!stored_done(a));
    }

    // The newest task of each type is shown, in the reader and on the card, and a task written
    // in the reader is there on the card once it closes and in the reader when it opens again.
    void newest_task_is_shown_everywhere() {
        // Local to this test, the only one here that generates a task. It has to outlive the
        // dialog that sends the request.
        FakeHttpServer ai;
        QVERIFY(ai.ok());
        qputenv("ANTHROPIC_API_KEY", "sk-test-key");
        qputenv("ANTHROPIC_BASE_URL", (ai.url() + "/proxy/").toUtf8());
        const auto items = make_items({0});
        const qint64 a = *items[0].id;
        // Two tasks of the default type and one of the other: for the first type the later one,
        // "Second question", must win, and for the second type the only one is shown.
        direct([a] {
            repository::create_task(a, "First question");
            repository::create_task(a, "Second question");
            return repository::create_task(a, "Old practice", TASK_TYPE_PRACTICE_EXERCISE);
        });
        QString shown;
        when_open<ItemDetailDialog>([&](ItemDetailDialog* dialog) {
            shown = dialog->task_label(TASK_TYPE_COMPREHENSION)->text() + " | " +
                    dialog->task_label(TASK_TYPE_PRACTICE_EXERCISE)->text();
            // Queued before the click, so that the answer is ready when the request comes in.
            ai.enqueue(MESSAGES_PATH,
                       {200,
                        R"({"content":[{"type":"text","text":"Generated question"}]})",
                        "application/json",
                        {},
                        0});
            dialog->generate_button(TASK_TYPE_COMPREHENSION)->click();
            // Closing earlier would leave the generation running, and the card could then be
            // checked before the new task is stored.
            QTRY_VERIFY(!dialog->generate_button(TASK_TYPE_COMPREHENSION)->is_loading());
            dialog->accept();
        });
        m_panel->open_item_requested(a);
        QVERIFY(settle_data());
        QCOMPARE(shown, QString("Second question | Old practice"));
        QVERIFY(m_panel->card(a)->task_toggle());
        QCOMPARE(m_panel->card(a)->task_text(), QString("Generated question"));

        // A second dialog, so the text has to come from what was stored and not from the label of
        // the first.
        when_open<ItemDetailDialog>([&](ItemDetailDialog* dialog) {
            shown = dialog->task_label(TASK_TYPE_COMPREHENSION)->text();
            dialog->accept();
        });
        m_panel->open_item_requested(a);
        QVERIFY(settle_data());
        QCOMPARE(shown, QString("Generated question"));
    }

    void vanished_item_opens_nothing() {
        const auto items = make_items({0});
        // Deleted without telling the panel, which still shows the card and its id.
        direct([&items] { repository::delete_roadmap_item(*items[0].id); });
        bool opened = false;
        when_open<QDialog>(
            [&opened](QDialog* dialog) {
                opened = true;
                dialog->reject();
            },
            300);
        m_controller->open_item(*items[0].id);
        QVERIFY(settle_data());
        // A dialog could open a moment after the data has settled, so the check waits; 400 ms is
        // longer than the 300 handed to when_open.
        QTest::qWait(400);
        QVERIFY(!opened);
        QVERIFY(m_errors.isEmpty());
    }

    // The panel still shows an item deleted elsewhere: its edit is refused and taken back.
    void edit_of_a_vanished_item_is_taken_back() {
        const auto items = make_items({0});
        direct([&items] { repository::delete_roadmap_item(*items[0].id); });
        when_open<EditItemDialog>([](EditItemDialog* dialog) {
            dialog->title_field()->setText("Renamed");
            dialog->submit_button()->click();
        });
        emit m_panel->edit_item_requested(*items[0].id);
        QCOMPARE(m_panel->items()[0].title, QString("Renamed"));
        QVERIFY(settle_data());
        QCOMPARE(m_errors, QStringList{locale_service::tr(strings::ERR_SAVE_ITEM)});
        // The card stays with its former title; the refused edit does not remove it from the
        // panel.
        QCOMPARE(m_panel->items()[0].title, QString("A"));
    }
};

// Supplies a main with the QApplication that the widgets need. The .moc include has to follow
// because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestItemController)
#include "test_item_controller.moc"
