/*
 * Drives TopicController through the signals of its sidebar and home page, using real widgets, a
 * fixture backend, and fake servers for the assistant and the desktop notifications. A typical
 * test stores topics with direct(), builds the controller, arms an answer for the coming dialog,
 * emits a signal and checks what is shown at once. It then calls settle_data() and checks the
 * widgets and the stored rows again. Servers and scheduler last for the whole run, while the
 * account, widgets and controller are new for each test. Because the database is shared, init()
 * signs up a fresh account every time.
 */
#include "controllers/topic_controller.h"

#include "controllers/item_controller.h"
#include "db/client.h"
#include "db/repository.h"
#include "services/auth.h"
#include "services/clock.h"
#include "services/data_service.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "strings.h"
#include "support/data_thread.h"
#include "support/fake_http_server.h"
#include "support/fake_notification_server.h"
#include "support/localbase_fixture.h"
#include "views/animated_controls.h"
#include "views/components.h"
#include "views/dialogs/add_topic_dialog.h"
#include "views/dialogs/edit_topic_dialog.h"
#include "views/home_view.h"
#include "views/item_card.h"
#include "views/items_panel.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

// The /proxy part comes from the base URL set in initTestCase(), which ends in a slash. Answers
// are queued under this exact path, so the base's own path has to survive when the request URL is
// built.
constexpr char MESSAGES_PATH[] = "/proxy/v1/messages";
// What the assistant answers: three steps behind list markers, one blank line.
constexpr char DRAFTED[] =
    R"({"content":[{"type":"text","text":"- Basics\n- Ownership\n\n• Traits"}]})";

// Has to be called before the signal that opens the box. The button is chosen by role, so its
// translated label doesn't matter: with confirm false, the first button that is not destructive
// satisfies the comparison.
void answer_delete(bool confirm) {
    when_open<QMessageBox>([confirm](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons())
            if ((box->buttonRole(button) == QMessageBox::DestructiveRole) == confirm) {
                button->click();
                return;
            }
    });
}

// Fills the add dialog and presses Create.
void create_in_dialog(const QString& name, bool ai, const QString& description = {}) {
    // Captures copies because the lambda runs when the dialog opens, after this function has
    // returned and the caller's temporary strings are gone.
    when_open<AddTopicDialog>([name, ai, description](AddTopicDialog* dialog) {
        dialog->name_field()->setText(name);
        dialog->description_field()->setPlainText(description);
        if (ai)
            dialog->ai_switch()->setChecked(true);
        dialog->submit_button()->click();
    });
}

// A running total, so tests read it before an action and compare the difference afterwards.
qint64 requests() {
    return client::get_client().request_count();
}

QStringList names(const QList<Topic>& topics) {
    QStringList result;
    for (const Topic& topic : topics)
        result.append(topic.name);
    return result;
}

QStringList names_of(const QList<RoadmapItem>& items) {
    QStringList result;
    for (const RoadmapItem& item : items)
        result.append(item.title);
    return result;
}

// Takes the names from the row widgets rather than from the controller's topics, so it tells what
// the sidebar shows, including the effect of a search filter.
QStringList row_names(const TopicListWidget& list) {
    QStringList result;
    for (TopicRow* row : list.rows())
        result.append(row->findChild<ElidedLabel*>(QStringLiteral("TopicRowName"))->text());
    return result;
}

} // namespace

class TestTopicController : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration: the controller goes before the window
    // and the scheduler it uses, the scheduler before its clock, and the notification server
    // before its bus.
    PrivateSessionBus m_bus;
    std::unique_ptr<FakeNotificationServer> m_notifications;
    std::unique_ptr<LocalbaseFixture> m_backend;
    std::unique_ptr<FakeHttpServer> m_ai;
    ManualClock m_clock{QDateTime(QDate(2026, 1, 5), QTime(9, 0))};
    std::unique_ptr<scheduler::Scheduler> m_scheduler;
    std::unique_ptr<QWidget> m_window;
    // Not owned here. The window is the parent of the list and the stack; the panel starts without
    // a parent and is taken over by the stack once the controller adds it. All three are stale
    // between cleanup() and the next init().
    TopicListWidget* m_list = nullptr;
    QStackedWidget* m_stack = nullptr;
    ItemsPanel* m_panel = nullptr;
    std::unique_ptr<TopicController> m_controller;
    // Set from the end of init() until cleanup(). In between, the tests reach the repository
    // through direct() rather than calling it straight from the UI thread.
    std::optional<UiThreadGuard> m_guard;
    QStringList m_errors;
    int m_serial = 0;

    void sign_up_fresh() {
        // The serial number keeps two addresses apart even when both are made within the same
        // millisecond.
        const QString email = QStringLiteral("topics-%1-%2@example.com")
                                  .arg(QDateTime::currentMSecsSinceEpoch())
                                  .arg(++m_serial);
        QVERIFY(auth::sign_up(email, "secret-pw", "Topics"));
    }

    // Called by each test after it has stored the topics it needs, so the first load finds them.
    // It waits for that load, which means the widgets are filled when it returns.
    void make_controller() {
        m_controller = std::make_unique<TopicController>(
            m_list, m_stack, m_panel, m_window.get(),
            [this](const QString& m) { m_errors.append(m); }, *m_scheduler);
        QVERIFY(settle_data());
    }

    // Reads through the repository, so the result is what is stored and not what the panel
    // currently displays.
    QList<RoadmapItem> items_of(qint64 topic_id) const {
        return direct([topic_id] { return repository::get_items_by_topic(topic_id); });
    }

    std::optional<Topic> topic_named(const QString& name) const {
        for (const Topic& topic : direct([] { return repository::get_all_topics(); }))
            if (topic.name == name)
                return topic;
        return std::nullopt;
    }

private slots:
    void initTestCase() {
        QString error;
        // A bus that is already running will do when the private one fails to start. With neither,
        // the skip in initTestCase() skips the whole class.
        if (!m_bus.start(&error) && !FakeNotificationServer::session_bus_available())
            QSKIP("no D-Bus session bus; run the tests under dbus-run-session (scripts/test does)");
        m_notifications = std::make_unique<FakeNotificationServer>();
        QVERIFY2(m_notifications->start(&error), qPrintable(error));
        m_backend = std::make_unique<LocalbaseFixture>();
        QVERIFY2(m_backend->ok(), qPrintable(m_backend->error()));
        // The settings have to be in place before get_client() is first called, since later tests
        // merely redirect the client that exists by then.
        client::override_settings_for_tests(m_backend->url(), m_backend->anon_key());
        // The client exists from here on; init() points it back at the backend.
        client::get_client();
        m_ai = std::make_unique<FakeHttpServer>();
        QVERIFY(m_ai->ok());
        qputenv("ANTHROPIC_API_KEY", "sk-test-key");
        qputenv("ANTHROPIC_BASE_URL", (m_ai->url() + "/proxy/").toUtf8());
        m_scheduler = std::make_unique<scheduler::Scheduler>(m_clock);
        m_scheduler->start();
    }

    // Leaves the controller out on purpose: what a test stores between this and make_controller()
    // becomes part of the controller's first load.
    void init() {
        locale_service::set_locale("en");
        client::redirect_for_tests(m_backend->url());
        sign_up_fresh();
        m_window = std::make_unique<QWidget>();
        m_list = new TopicListWidget(m_window.get());
        m_stack = new QStackedWidget(m_window.get());
        m_panel = new ItemsPanel;
        m_errors.clear();
        m_guard.emplace();
    }

    // The order matters. Outstanding data work is finished while its receivers still exist, and
    // the controller goes before the window whose widgets it points to. Reminders and recorded
    // notifications are cleared because the scheduler and the server carry over to the next test.
    void cleanup() {
        QVERIFY(settle_data());
        m_guard.reset();
        m_controller.reset();
        m_window.reset();
        notification::clear_all(*m_scheduler);
        m_notifications->clear();
        client::redirect_for_tests(m_backend->url());
    }

    void cleanupTestCase() {
        // QtTest also calls this when initTestCase() skipped or failed, in which case there may be
        // no scheduler yet.
        if (m_scheduler)
            m_scheduler->shutdown();
    }

    void start_without_topics_shows_home_and_the_empty_sidebar() {
        const qint64 before = requests();
        make_controller();
        // The user and the topics; with no topic no item is asked for. The home page's tip
        // banner reads the dismissed tips (the user and the tips).
        QCOMPARE(requests() - before, 2 + 2);
        QCOMPARE(m_stack->currentWidget(), m_controller->home_view());
        // The window is never shown in this test, so isVisible() would be false; isVisibleTo()
        // asks whether the widget would appear if its list did.
        QVERIFY(m_list->empty_state()->isVisibleTo(m_list));
        // The stack was empty after init(); the controller has added the home page and the items
        // panel.
        QCOMPARE(m_stack->count(), 2);
        QVERIFY(m_errors.isEmpty());
    }

    // The sidebar, its bands and the home grid cost the same few requests for 2 topics as for
    // 200: the topics are read once and their items once.
    void loading_costs_a_fixed_number_of_requests() {
        const Topic first = direct([&] { return repository::create_topic("First"); });
        const RoadmapItem done =
            direct([&] { return repository::create_roadmap_item(*first.id, "Done"); });
        direct([&] { return repository::create_roadmap_item(*first.id, "Open"); });
        direct([&] { return repository::update_item_done(*done.id, true); });
        QList<qint64> costs;
        for (const int more : {1, 199}) {
            // One statement adds all the topics, taking the user id from the row of "First" so
            // that they belong to the signed-in account. The totals become 1 + 1 = 2 and then 2 +
            // 199 = 201.
            m_backend->sql("insert into topics (user_id, name) select user_id, 'T' || t "
                           "from topics, generate_series(1, $2::int) t where id = $1",
                           {QString::number(*first.id), QString::number(more)});
            m_controller.reset();
            // A start with no workspace kept: nothing is painted before the backend answers.
            data::service().close_account(true);
            QVERIFY(settle_data());
            // Read after the queue has settled, so requests caused by closing the account are not
            // charged to the load.
            const qint64 before = requests();
            make_controller();
            costs.append(requests() - before);
        }
        // The user, the topics, one read of items per 150 topics, and the tip banner's two.
        QCOMPARE(costs, (QList<qint64>{2 + 1 + 2, 2 + 2 + 2}));
        QCOMPARE(m_list->rows().size(), 201);
        // One of the topic's two items is done, hence 1 / 2.
        QCOMPARE(m_list->row(*first.id)->progress(), 0.5);
        QCOMPARE(m_stack->currentWidget(), m_controller->home_view());
    }

    // Reads still queued when their controllers go run without them (the sanitizer build sees
    // a read that reaches into a controller gone by then).
    void reads_queued_past_their_controllers() {
        const Topic topic = direct([] { return repository::create_topic("Left"); });
        make_controller();
        // Atomic because this thread sets it while the data thread polls it.
        std::atomic<bool> release{false};
        // Holds the data thread: the reads below run once the controllers are gone.
        data::service().change(nullptr, [&release] {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        // Queues work for the topic controller; reload_panel() below does the same for an item
        // controller, so both kinds of owner are gone when their reads run.
        m_list->select_topic(*topic.id);
        auto items = std::make_unique<ItemController>(
            m_panel, *topic.id, m_window.get(), [this](const QString& m) { m_errors.append(m); },
            ItemController::ChangedCallback(), *m_scheduler);
        items->reload_panel();
        items.reset();
        m_controller.reset();
        // Has to come before settle_data(), which could not finish while the data thread is held.
        // Settling also ensures the blocked lambda is done with this local before the function
        // returns.
        release = true;
        QVERIFY(settle_data());
        QVERIFY(m_errors.isEmpty());
    }

    // After a tick the counts come from the kept workspace, which has it already.
    void counting_after_a_tick_asks_nothing() {
        const Topic topic = direct([] { return repository::create_topic("Counted"); });
        const RoadmapItem first =
            direct([&] { return repository::create_roadmap_item(*topic.id, "One"); });
        direct([&] { return repository::create_roadmap_item(*topic.id, "Two"); });
        make_controller();
        QCOMPARE(m_list->row(*topic.id)->progress(), 0.0);
        // Written through the data service and not the repository, because the count below has to
        // come from the workspace that the service keeps.
        data::service().write(m_controller.get(),
                              {outbox::ITEM_DONE, {{"id", *first.id}, {"done", true}}, "One"});
        QVERIFY(settle_data());
        // Taken after settling, so the requests of the write itself are left out of the
        // difference.
        const qint64 before = requests();
        m_controller->refresh_topic_counts();
        QVERIFY(settle_data());
        QCOMPARE(requests() - before, 0);
        QCOMPARE(m_list->row(*topic.id)->progress(), 0.5);
    }

    // The window comes back at once: the topic is stored and listed while the assistant is
    // still writing, its row turns a spinner, and the steps arrive numbered from 0.
    void ai_steps_arrive_on_a_worker() {
        make_controller();
        m_ai->enqueue(MESSAGES_PATH, {200, DRAFTED, "application/json", {}, 700});
        // Created before the dialog opens so that the signal cannot slip by unseen.
        QSignalSpy finished(m_controller.get(), &TopicController::drafting_finished);
        create_in_dialog("Rust", true, "Systems programming");
        emit m_list->add_topic_requested();
        // Checked before settle_data(): the row has to be there as soon as the signal returns,
        // without waiting for the backend.
        QCOMPARE(row_names(*m_list), QStringList{"Rust"});
        QVERIFY(settle_data());
        const std::optional<Topic> topic = topic_named("Rust");
        QVERIFY(topic);
        QVERIFY(m_list->row(*topic->id));
        QVERIFY(m_list->row(*topic->id)->is_drafting());
        QVERIFY(items_of(*topic->id).isEmpty());
        // Confirms that the checks above really ran while the draft was pending.
        QCOMPARE(finished.count(), 0);

        QVERIFY(finished.wait(10000));
        // The signal carries the topic's id and whether the steps were stored.
        QCOMPARE(finished.first(), (QVariantList{*topic->id, true}));
        const QList<RoadmapItem> items = items_of(*topic->id);
        // The answer has four lines. The blank one is dropped without using up a number, so
        // "Traits" gets order 2 and not 3.
        QCOMPARE(items.size(), 3);
        const QStringList expected{"Basics", "Ownership", "Traits"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(items[i].title, expected[i]);
            QCOMPARE(items[i].item_order, i);
            // The answer names no durations, so each step gets the same estimate.
            QCOMPARE(items[i].estimated_minutes, 30);
            QCOMPARE(items[i].body, QString());
        }
        QVERIFY(!m_list->row(*topic->id)->is_drafting());
        QVERIFY(m_errors.isEmpty());
        // The request named the topic and its description.
        const QByteArray sent = m_ai->requests().last().body;
        // The body is JSON, where a line break is written as a backslash and an n; the doubled
        // backslash in this literal matches those two characters.
        QVERIFY(sent.contains("Topic: Rust\\n\\nDescription:\\nSystems programming"));
    }

    void ai_failure_keeps_the_topic_and_says_so() {
        make_controller();
        m_ai->enqueue(
            MESSAGES_PATH,
            {400, R"({"type":"error","error":{"message":"bad"}})", "application/json", {}, 0});
        QSignalSpy finished(m_controller.get(), &TopicController::drafting_finished);
        create_in_dialog("Go", true);
        emit m_list->add_topic_requested();
        QVERIFY(finished.wait(10000));
        QVERIFY(settle_data());
        QCOMPARE(finished.first().at(1).toBool(), false);
        const std::optional<Topic> topic = topic_named("Go");
        QVERIFY(topic);
        QVERIFY(items_of(*topic->id).isEmpty());
        QVERIFY(m_list->row(*topic->id));
        QVERIFY(!m_list->row(*topic->id)->is_drafting());
        // Exactly one message is expected, and it is the translated text rather than the "bad"
        // from the server's answer.
        QCOMPARE(m_errors, QStringList{locale_service::tr(strings::ERR_GENERATE_STEPS)});
    }

    // The controller goes (sign-out) while the assistant writes: the worker finishes on its
    // own and the steps are still stored.
    void drafting_outlives_the_controller() {
        make_controller();
        m_ai->enqueue(MESSAGES_PATH, {200, DRAFTED, "application/json", {}, 500});
        create_in_dialog("Zig", true);
        emit m_list->add_topic_requested();
        QVERIFY(settle_data());
        // Looked up while the controller still exists, as the checks below have just the id to go
        // by.
        const qint64 topic_id = *topic_named("Zig")->id;
        m_controller.reset();
        // With the controller gone there is no drafting_finished to wait for, so the stored items
        // are polled for up to ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(items_of(topic_id).size(), 3, 10000);
        // The list belongs to the window and outlives the controller, so its row must lose the
        // spinner too.
        QVERIFY(!m_list->row(topic_id)->is_drafting());
    }

    // The steps arrive while a card's menu or the reader opened from a card is open: that card
    // lives on until its loop has returned, then the panel shows the drafted steps followed by
    // the item the user added meanwhile.
    void drafting_ends_under_an_open_card_data() {
        QTest::addColumn<QString>("open");
        QTest::newRow("card menu") << "menu";
        QTest::newRow("reader") << "reader";
    }

    void drafting_ends_under_an_open_card() {
        QFETCH(QString, open);
        make_controller();
        // Built before any topic is chosen. Once the controller has it, selecting a topic below
        // fills the panel with that topic's cards.
        ItemController items(
            m_panel, -1, m_window.get(), [](const QString&) {}, {}, *m_scheduler);
        m_controller->set_item_controller(&items);
        // The card needs a real size and a shown window, because the test clicks on a position
        // inside it.
        m_stack->resize(900, 700);
        m_window->show();
        m_ai->enqueue(MESSAGES_PATH, {200, DRAFTED, "application/json", {}, 3000});
        QSignalSpy finished(m_controller.get(), &TopicController::drafting_finished);
        create_in_dialog("Rust", true);
        emit m_list->add_topic_requested();
        QVERIFY(settle_data());
        const qint64 topic_id = *topic_named("Rust")->id;
        // Stored while the assistant is still writing, so the panel already has a card to open
        // when the steps come in.
        direct([topic_id] { return repository::create_roadmap_item(topic_id, "Mine", "", 1); });
        m_list->select_topic(topic_id);
        QVERIFY(settle_data());
        QCOMPARE(m_panel->cards().size(), 1);
        // Becomes null when the card is destroyed, which lets the test tell a card that is still
        // alive from a dangling pointer.
        QPointer<ItemCard> card = m_panel->cards().first();
        QTRY_VERIFY(card->isVisible());

        // In the open menu's or reader's loop: once the steps are shown, close it.
        bool kept_in_loop = false;
        connect(
            m_controller.get(), &TopicController::drafting_finished, qApp,
            [&](qint64, bool) {
                // Evaluated inside the nested loop: the card must still exist and still be one of
                // the panel's cards, not merely be kept alive somewhere.
                kept_in_loop = !card.isNull() && m_panel->cards().contains(card.data());
                // Closing waits for the next turn of the event loop, so the handling of this
                // signal is complete before the menu or reader goes away.
                QTimer::singleShot(0, qApp, [] {
                    // A menu counts as a popup and the reader as a modal window, so one handler
                    // serves both data rows.
                    if (QWidget* popup = QApplication::activePopupWidget())
                        popup->close();
                    else if (QWidget* modal = QApplication::activeModalWidget())
                        modal->close();
                });
            },
            Qt::SingleShotConnection);
        // The click is sent to the card itself, with the chosen rectangle read in the card's own
        // coordinates.
        const QRect target = open == "menu" ? card->menu_button().rect() : card->title().rect();
        QTest::mouseClick(card, Qt::LeftButton, {}, target.center());
        // The reader opens once the data thread has read the item.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QVERIFY(kept_in_loop);
        // The old card may go only after the loop has returned; the retry leaves time for a
        // deletion that is carried out later.
        QTRY_VERIFY(card.isNull());
        QVERIFY(settle_data());
        QStringList shown;
        for (ItemCard* now : m_panel->cards())
            shown << now->title().text();
        // The user's item was stored before the steps, yet it has to come after them. The next
        // check demands the same order from the database.
        QCOMPARE(shown, (QStringList{"Basics", "Ownership", "Traits", "Mine"}));
        QCOMPARE(names_of(items_of(topic_id)), shown);
    }

    void created_without_ai_the_shown_topic_stays() {
        const Topic shown = direct([&] { return repository::create_topic("Shown"); });
        make_controller();
        m_list->select_topic(*shown.id);
        QCOMPARE(m_stack->currentWidget(), m_panel);
        // The fake server keeps the requests of earlier tests, so the number is compared with this
        // starting value and not with zero.
        const int ai_requests = int(m_ai->requests().size());
        create_in_dialog("  New one ", false);
        emit m_list->add_topic_requested();
        // The surrounding spaces are trimmed at once. The same check after settling shows that the
        // backend's reply neither duplicates nor moves the new entry.
        QCOMPARE(names(m_controller->topics()), (QStringList{"Shown", "New one"}));
        QVERIFY(settle_data());
        QCOMPARE(names(m_controller->topics()), (QStringList{"Shown", "New one"}));
        QCOMPARE(row_names(*m_list), (QStringList{"Shown", "New one"}));
        QCOMPARE(m_stack->currentWidget(), m_panel);
        QCOMPARE(m_panel->name_label()->text(), QString("Shown"));
        QCOMPARE(m_list->active_id(), std::optional<qint64>(*shown.id));
        QCOMPARE(int(m_ai->requests().size()), ai_requests);
        // The dialog's category was left untouched, so none may be stored.
        QVERIFY(!topic_named("New one")->category);
    }

    // A create or an update the backend refuses is shown at once, then taken back with the
    // error.
    void refused_saves_are_taken_back() {
        const Topic topic = direct([] { return repository::create_topic("Kept"); });
        make_controller();
        // Installed after "Kept" is stored and loaded, so it affects just the two saves under
        // test. It makes the backend itself refuse them, while the controller takes its normal
        // path.
        m_backend->sql("create function refuse_topic() returns trigger language plpgsql as $$ "
                       "begin raise exception 'refused'; end $$");
        m_backend->sql("create trigger refuse before insert or update on topics for each row "
                       "execute function refuse_topic()");
        create_in_dialog("Lost", false);
        emit m_list->add_topic_requested();
        QCOMPARE(row_names(*m_list), (QStringList{"Kept", "Lost"}));
        QVERIFY(settle_data());
        QCOMPARE(row_names(*m_list), QStringList{"Kept"});

        when_open<EditTopicDialog>([](EditTopicDialog* dialog) {
            dialog->name_field()->setText("Renamed");
            dialog->submit_button()->click();
        });
        emit m_list->edit_topic_requested(*topic.id);
        QCOMPARE(row_names(*m_list), QStringList{"Renamed"});
        QVERIFY(settle_data());
        // Later tests share this database and could not store a topic with the trigger in place.
        // It is dropped before its function because PostgreSQL won't drop a function that a
        // trigger still uses.
        m_backend->sql("drop trigger refuse on topics");
        m_backend->sql("drop function refuse_topic");
        QCOMPARE(row_names(*m_list), QStringList{"Kept"});
        QCOMPARE(names(direct([] { return repository::get_all_topics(); })), QStringList{"Kept"});
        // One message for the refused create and one for the refused update.
        QCOMPARE(m_errors, QStringList(2, locale_service::tr(strings::ERR_SAVE_TOPIC)));
    }

    // The header takes the new colour and name; the cards are the same widgets.
    void editing_the_shown_topic_keeps_its_cards() {
        const Topic topic = direct([&] {
            return repository::create_topic("Rust", "", "#1A73E8", QString("woodworking"));
        });
        direct([&] { return repository::create_roadmap_item(*topic.id, "A", "", 0); });
        direct([&] { return repository::create_roadmap_item(*topic.id, "B", "", 1); });
        make_controller();
        m_list->select_topic(*topic.id);
        QVERIFY(settle_data());
        // Kept as pointers: the comparison after the edit is by address, so cards rebuilt with the
        // same content would not pass.
        const QList<ItemCard*> cards = m_panel->cards();
        QCOMPARE(cards.size(), 2);
        when_open<EditTopicDialog>([](EditTopicDialog* dialog) {
            dialog->name_field()->setText("Rust 2024");
            // Picks the second swatch, whose colour #EA4335 is looked for in the progress bar
            // below; the topic started with #1A73E8.
            dialog->swatches().at(1)->click();
            dialog->submit_button()->click();
        });
        emit m_list->edit_topic_requested(*topic.id);
        // Seen before the save has reached the backend, and checked again after settling in case
        // the reply puts back the old name.
        QCOMPARE(m_panel->name_label()->text(), QString("Rust 2024"));
        QVERIFY(settle_data());
        QCOMPARE(m_panel->cards(), cards);
        QVERIFY(m_panel->progress_bar()->styleSheet().contains("#EA4335"));
        QCOMPARE(m_panel->name_label()->text(), QString("Rust 2024"));
        QCOMPARE(row_names(*m_list), QStringList{"Rust 2024"});
        QVERIFY(m_list->row(*topic.id)->is_active());
        // The stored category the picker does not offer was left alone.
        QCOMPARE(direct([&] { return repository::get_topic_by_id(*topic.id); })->category,
                 QString("woodworking"));
    }

    void deleting_data() {
        QTest::addColumn<bool>("selected");
        QTest::newRow("the shown topic goes home") << true;
        QTest::newRow("another topic keeps the page") << false;
    }

    void deleting() {
        QFETCH(bool, selected);
        const Topic kept = direct([&] { return repository::create_topic("Kept"); });
        const Topic doomed = direct([&] { return repository::create_topic("Doomed"); });
        make_controller();
        m_list->select_topic(*(selected ? doomed : kept).id);
        // Declining comes first on the same topic, which ties the later removal to the
        // confirmation and not just to the request.
        answer_delete(false);
        emit m_list->delete_topic_requested(*doomed.id);
        QVERIFY(settle_data());
        QCOMPARE(row_names(*m_list), (QStringList{"Kept", "Doomed"}));
        answer_delete(true);
        emit m_list->delete_topic_requested(*doomed.id);
        // The row disappears before the backend answers and must not return once it has.
        QCOMPARE(row_names(*m_list), QStringList{"Kept"});
        QVERIFY(settle_data());
        QCOMPARE(row_names(*m_list), QStringList{"Kept"});
        QVERIFY(!direct([&] { return repository::get_topic_by_id(*doomed.id); }));
        if (selected) {
            QCOMPARE(m_stack->currentWidget(), m_controller->home_view());
            // The list and the controller each keep a selection, and both have to be cleared, or
            // one would still point at the deleted topic.
            QCOMPARE(m_list->active_id(), std::nullopt);
            QCOMPARE(m_controller->selected_topic_id(), std::nullopt);
        } else {
            QCOMPARE(m_stack->currentWidget(), m_panel);
            QCOMPARE(m_list->active_id(), std::optional<qint64>(*kept.id));
        }
        QVERIFY(m_errors.isEmpty());
    }

    // A deleted topic's pending reminder stops: nothing could acknowledge it any more.
    void deleting_stops_the_topics_reminders() {
        const Topic topic = direct([&] { return repository::create_topic("Reminded"); });
        const RoadmapItem item =
            direct([&] { return repository::create_roadmap_item(*topic.id, "Due"); });
        const Topic other = direct([&] { return repository::create_topic("Other"); });
        const RoadmapItem other_item =
            direct([&] { return repository::create_roadmap_item(*other.id, "Also due"); });
        make_controller();
        notification::fire_until_ack(*item.id, "Reminded", "Due", *m_scheduler);
        notification::fire_until_ack(*other_item.id, "Other", "Also due", *m_scheduler);
        // Makes sure the job exists beforehand; otherwise its absence after the deletion would
        // prove nothing.
        QVERIFY(m_scheduler->get_job(notification::job_id_for(*item.id)));
        answer_delete(true);
        emit m_list->delete_topic_requested(*topic.id);
        QVERIFY(settle_data());
        QVERIFY(!notification::is_pending(*item.id));
        QVERIFY(!m_scheduler->get_job(notification::job_id_for(*item.id)));
        // Reminders are kept by item id, so deleting a topic has to stop those of its own items
        // and leave other topics' reminders running.
        QVERIFY(notification::is_pending(*other_item.id));
    }

    void brand_and_home_cards() {
        direct([&] { return repository::create_topic("A"); });
        const Topic b = direct([&] { return repository::create_topic("B"); });
        direct([&] { return repository::create_roadmap_item(*b.id, "Step"); });
        make_controller();
        // Stands for choosing a card on the home page. It has to end in the same state as a choice
        // in the sidebar: active row, panel in front, items loaded.
        emit m_controller->home_view()->topic_selected(*b.id);
        QVERIFY(settle_data());
        QCOMPARE(m_list->active_id(), std::optional<qint64>(*b.id));
        QCOMPARE(m_stack->currentWidget(), m_panel);
        QCOMPARE(m_panel->items().size(), 1);
        // Going home also drops the selection, both the list's active id and the mark on the row.
        m_controller->show_home();
        QCOMPARE(m_stack->currentWidget(), m_controller->home_view());
        QCOMPARE(m_list->active_id(), std::nullopt);
        QVERIFY(!m_list->row(*b.id)->is_active());
    }

    void search_filters_the_sidebar_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        // Matching ignores case and looks anywhere in the name: "an" is inside both "Spanish" and
        // "Japanese" but not in "Ruby".
        QTest::newRow("an") << "An" << QStringList{"Spanish", "Japanese"};
        // A query of nothing but spaces counts as no filter.
        QTest::newRow("spaces") << "   " << QStringList{"Spanish", "Ruby", "Japanese"};
        // The leading space is part of the query, so "Ruby" is not found although it contains "ru"
        // when case is ignored.
        QTest::newRow("untrimmed") << " ru" << QStringList{};
    }

    void search_filters_the_sidebar() {
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        for (const char* name : {"Spanish", "Ruby", "Japanese"})
            direct([&] { return repository::create_topic(name); });
        make_controller();
        // No settle_data() follows, so the filter has to work at once on the topics already
        // loaded.
        m_controller->on_search(query);
        QCOMPARE(row_names(*m_list), shown);
    }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestTopicController)
#include "test_topic_controller.moc"
