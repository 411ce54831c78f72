#include "controllers/review_controller.h"

#include "controllers/item_controller.h"
#include "db/client.h"
#include "db/repository.h"
#include "services/auth.h"
#include "services/clock.h"
#include "services/data_service.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "services/outbox.h"
#include "services/reminder_scheduler.h"
#include "services/review_records.h"
#include "services/review_scheduler.h"
#include "services/review_settings.h"
#include "strings.h"
#include "support/data_thread.h"
#include "support/fake_notification_server.h"
#include "support/fault_proxy.h"
#include "support/localbase_fixture.h"
#include "views/animated_controls.h"
#include "views/home_view.h"
#include "views/item_card.h"
#include "views/items_panel.h"
#include "views/review/review_due_button.h"
#include "views/review/review_session_dialog.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QUrl>

#include <memory>

using review_scheduler::Grade;

Q_DECLARE_METATYPE(FaultProxy::Mode)

namespace {

// Noon, so that no test crosses midnight by accident.
const QDateTime NOW(QDate(2026, 3, 10), QTime(12, 0));
constexpr qint64 DAY_SECS = 24 * 60 * 60;

qint64 requests() {
    return client::get_client().request_count();
}

// Sends a key where a user's key goes: to the widget with the focus.
void press(QWidget* window, int key) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target ? target : window, Qt::Key(key));
}

bool back_online(int timeout_ms = 30000) {
    return QTest::qWaitFor(
        [] { return !data::service().offline() && data::service().waiting() == 0; }, timeout_ms);
}

QString day_text(int days_from_today) {
    return NOW.date().addDays(days_from_today).toString(Qt::ISODate);
}

} // namespace

class TestReviewController : public QObject {
    Q_OBJECT

private:
    PrivateSessionBus m_bus;
    std::unique_ptr<FakeNotificationServer> m_notifications;
    std::unique_ptr<LocalbaseFixture> m_backend;
    std::unique_ptr<FaultProxy> m_proxy;
    ManualClock m_clock{NOW};
    std::unique_ptr<scheduler::Scheduler> m_scheduler;
    std::unique_ptr<QWidget> m_window;
    HomeView* m_home = nullptr;
    TopicListWidget* m_list = nullptr;
    ItemsPanel* m_panel = nullptr;
    std::unique_ptr<ReviewController> m_reviews;
    QStringList m_errors;
    qint64 m_topic = 0;

    // A done item in review, falling due `due_in` days from today after an interval of
    // `interval` days; `reviews` counts its reviews, the last one `reviewed_days_ago`.
    qint64 reviewed_item(const QString& title, int due_in, int reviews = 3, int interval = 4) {
        const qint64 id =
            *direct([&] {
                 return repository::create_roadmap_item(m_topic, title, "Notes of " + title);
             }).id;
        m_backend->sql(
            "update roadmap_items set is_done = true, stability = 4.5, difficulty = 5.5, "
            "review_count = $2, interval_days = $3, next_review_date = $4, "
            "last_reviewed_at = $5 where id = $1",
            {QString::number(id), QString::number(reviews), QString::number(interval),
             day_text(due_in), NOW.addDays(due_in - interval).toUTC().toString(Qt::ISODate)});
        return id;
    }

    qint64 plain_item(const QString& title) {
        return *direct([&] { return repository::create_roadmap_item(m_topic, title); }).id;
    }

    void show_topic() {
        m_panel->set_items(direct([this] { return repository::get_items_by_topic(m_topic); }));
    }

    // The review controller over the test's views, with the backend's rows read.
    ReviewController* start_reviews() {
        m_reviews = std::make_unique<ReviewController>(
            m_home, m_list, m_panel, m_window.get(),
            [this](const QString& message) { m_errors.append(message); }, *m_scheduler);
        m_reviews->refresh();
        if (!settle_data())
            qWarning("the data thread did not settle");
        return m_reviews.get();
    }

    std::vector<std::int64_t> queued() const { return m_reviews->queue().item_ids; }

    nlohmann::json stored(qint64 item_id) const {
        return m_backend
            ->sql(
                "select stability, review_count, lapse_count, interval_days, "
                "next_review_date::text as next, last_reviewed_at from roadmap_items where id = $1",
                {QString::number(item_id)})
            .at(0);
    }

    // The grades logged for the item, oldest first.
    QList<int> logged_grades(qint64 item_id) const {
        QList<int> grades;
        for (const auto& row : m_backend->sql(
                 "select grade from review_log where item_id = $1 order by reviewed_at, id",
                 {QString::number(item_id)}))
            grades.append(row.at("grade").get<int>());
        return grades;
    }

    // Opens the session, lets `act` drive it, and waits until it has closed.
    bool run_session(std::function<void(ReviewSessionDialog*)> act) {
        bool closed = false;
        when_open<ReviewSessionDialog>([act, &closed](ReviewSessionDialog* dialog) {
            act(dialog);
            closed = !dialog->isVisible();
        });
        m_reviews->start_session();
        return QTest::qWaitFor([&closed] { return closed; }, 15000);
    }

    // Runs the session by keys, grading the items with `grades` in turn, then closes it.
    bool review_by_keys(const QList<int>& grades) {
        return run_session([grades](ReviewSessionDialog* dialog) {
            for (const int key : grades) {
                press(dialog, Qt::Key_Space);
                press(dialog, key);
            }
            press(dialog, Qt::Key_Escape);
        });
    }

private slots:
    void initTestCase() {
        QString error;
        if (!m_bus.start(&error) && !FakeNotificationServer::session_bus_available())
            QSKIP("no D-Bus session bus; run the tests under dbus-run-session (scripts/test does)");
        m_notifications = std::make_unique<FakeNotificationServer>();
        QVERIFY2(m_notifications->start(&error), qPrintable(error));
        locale_service::set_locale("en");
        set_app_clock(&m_clock);
        m_backend = std::make_unique<LocalbaseFixture>();
        QVERIFY2(m_backend->ok(), qPrintable(m_backend->error()));
        m_proxy = std::make_unique<FaultProxy>(QUrl(m_backend->url()).port());
        QVERIFY(m_proxy->ok());
        client::override_settings_for_tests(m_proxy->url(), m_backend->anon_key());
        QVERIFY(auth::sign_up("reviews@example.com", "secret-pw", "Reviews"));
        data::service().open_account();
        QVERIFY(settle_data());
        m_scheduler = std::make_unique<scheduler::Scheduler>(m_clock);
        m_scheduler->start();
    }

    void init() {
        m_proxy->set_mode(FaultProxy::Mode::Pass);
        m_clock.set(NOW);
        QVERIFY(review_settings::save(review_settings::defaults()));
        m_window = std::make_unique<QWidget>();
        m_home = new HomeView(m_window.get());
        m_list = new TopicListWidget(m_window.get());
        m_panel = new ItemsPanel(m_window.get());
        m_errors.clear();
        m_topic = *direct([] { return repository::create_topic("Reviews"); }).id;
    }

    void cleanup() {
        m_proxy->set_mode(FaultProxy::Mode::Pass);
        QVERIFY(back_online());
        QVERIFY(settle_data());
        m_reviews.reset();
        m_window.reset();
        notification::clear_all(*m_scheduler);
        m_notifications->clear();
        m_backend->sql("delete from topics");
    }

    void cleanupTestCase() {
        if (m_scheduler)
            m_scheduler->shutdown();
        set_app_clock(nullptr);
    }

    // Ticking an item done is its first review, graded Good, in two requests more than the
    // tick; ticking it undone takes it out of review in one more, and keeps its log.
    void a_tick_puts_the_item_in_review_and_an_untick_takes_it_out() {
        const qint64 id = plain_item("A");
        show_topic();
        start_reviews();
        ItemController items(m_panel, m_topic, m_window.get(), {}, {}, *m_scheduler);
        connect(&items, &ItemController::item_done_changed, m_reviews.get(),
                &ReviewController::set_item_done);
        const review_scheduler::ItemState first = review_scheduler::mark_done(
            review_records::day_of(NOW.date()), review_scheduler::schedule_for(0.9));

        qint64 before = requests();
        {
            const UiThreadGuard guard;
            QTest::mouseClick(m_panel->card(id)->check_circle(), Qt::LeftButton);
        }
        QVERIFY(settle_data());
        QCOMPARE(requests() - before, 3);
        nlohmann::json row = stored(id);
        QCOMPARE(row.at("review_count").get<int>(), 1);
        QCOMPARE(row.at("lapse_count").get<int>(), 0);
        QCOMPARE(row.at("stability").get<double>(), first.memory.stability);
        QCOMPARE(row.at("interval_days").get<int>(), first.interval_days);
        QCOMPARE(QString::fromStdString(row.at("next").get<std::string>()),
                 day_text(first.interval_days));
        QCOMPARE(logged_grades(id), QList<int>{3});
        // Not due before its interval has passed.
        QVERIFY(queued().empty());
        QVERIFY(!m_panel->card(id)->is_review_due());

        before = requests();
        {
            const UiThreadGuard guard;
            QTest::mouseClick(m_panel->card(id)->check_circle(), Qt::LeftButton);
        }
        QVERIFY(settle_data());
        QCOMPARE(requests() - before, 2);
        row = stored(id);
        QVERIFY(row.at("stability").is_null());
        QVERIFY(row.at("next").is_null());
        QCOMPARE(row.at("review_count").get<int>(), 0);
        QCOMPARE(logged_grades(id), QList<int>{3});
        // Back on the due day, nothing comes up for it.
        QSignalSpy changed(m_reviews.get(), &ReviewController::reviews_changed);
        m_clock.advance_secs(first.interval_days * DAY_SECS);
        QTRY_VERIFY(!changed.isEmpty());
        QVERIFY(settle_data());
        QVERIFY(queued().empty());
        QVERIFY(m_errors.isEmpty());
    }

    // A card's chip, the sidebar entry and the home entry appear on the day the item falls due.
    void the_chip_appears_when_the_clock_reaches_the_due_day() {
        const qint64 due = reviewed_item("Due later", 2);
        const qint64 other = plain_item("Not in review");
        show_topic();
        start_reviews();
        QVERIFY(!m_panel->card(due)->is_review_due());
        QCOMPARE(m_list->review_entry()->count(), 0);
        QCOMPARE(m_home->review_entry()->count(), 0);
        QVERIFY(!m_home->review_forecast()->text().isEmpty());

        m_clock.advance_secs(2 * DAY_SECS);
        QTRY_VERIFY(m_panel->card(due)->is_review_due());
        QVERIFY(!m_panel->card(other)->is_review_due());
        QCOMPARE(m_list->review_entry()->count(), 1);
        QCOMPARE(m_home->review_entry()->count(), 1);
    }

    // Beyond the daily cap the rest wait, the oldest due going first; reviews a session gave
    // today count against the cap, the first review a tick gave does not. A new day brings a
    // fresh cap, a new setting a new one at once.
    void the_cap_takes_the_oldest_due_first() {
        QVERIFY(review_settings::save({0.9, 3}));
        reviewed_item("A", -1);
        const qint64 b = reviewed_item("B", -4);
        reviewed_item("C", 0);
        const qint64 d = reviewed_item("D", -2);
        const qint64 e = reviewed_item("E", -3);
        reviewed_item("Reviewed today in a session", 5, 2, 5);
        reviewed_item("Ticked done today", 3, 1, 3);
        start_reviews();
        QCOMPARE(queued(), (std::vector<std::int64_t>{b, e}));
        QCOMPARE(m_reviews->queue().waiting, 3);
        QCOMPARE(m_list->review_entry()->count(), 2);
        QCOMPARE(m_home->review_entry()->count(), 2);

        m_clock.advance_secs(DAY_SECS);
        QTRY_COMPARE(queued(), (std::vector<std::int64_t>{b, e, d}));
        QCOMPARE(m_reviews->queue().waiting, 2);

        // A lower cap from the settings applies to the counts shown next.
        QVERIFY(review_settings::save({0.9, 1}));
        m_reviews->show_counts();
        QCOMPARE(queued(), std::vector<std::int64_t>{b});
        QCOMPARE(m_list->review_entry()->count(), 1);
    }

    // A whole session by keys alone: Space shows the notes and the newest exercise, 1-4 grade;
    // every grade is stored, and the counts and chips follow at once.
    void a_session_by_keyboard_alone_stores_its_grades() {
        const qint64 first = reviewed_item("First", -2);
        const qint64 second = reviewed_item("Second", 0);
        direct([first] {
            repository::create_task(first, "Older exercise",
                                    QString::fromLatin1(TASK_TYPE_PRACTICE_EXERCISE));
            return repository::create_task(first, "Newest exercise",
                                           QString::fromLatin1(TASK_TYPE_PRACTICE_EXERCISE));
        });
        show_topic();
        start_reviews();
        QVERIFY(m_panel->card(first)->is_review_due());
        QStringList shown;
        bool finished = false;
        {
            const UiThreadGuard guard;
            QVERIFY(run_session([&shown, &finished](ReviewSessionDialog* dialog) {
                for (const int key : {Qt::Key_3, Qt::Key_1}) {
                    press(dialog, Qt::Key_Space);
                    shown << dialog->title_label()->text() << dialog->notes_label()->text()
                          << (dialog->exercise_label()->isVisibleTo(dialog)
                                  ? dialog->exercise_label()->text()
                                  : QString());
                    press(dialog, key);
                }
                finished = dialog->is_finished();
                press(dialog, Qt::Key_Escape);
            }));
        }
        QVERIFY(finished);
        QCOMPARE(shown, (QStringList{"First", "Notes of First", "Newest exercise", "Second",
                                     "Notes of Second", QString()}));
        // Shown at once, before the backend has them.
        QCOMPARE(m_list->review_entry()->count(), 0);
        QVERIFY(!m_panel->card(first)->is_review_due());
        QVERIFY(settle_data());
        QCOMPARE(logged_grades(first), QList<int>{3});
        QCOMPARE(logged_grades(second), QList<int>{1});
        QCOMPARE(stored(first).at("review_count").get<int>(), 4);
        QCOMPARE(stored(second).at("lapse_count").get<int>(), 1);
        QVERIFY(m_errors.isEmpty());
    }

    void a_grade_made_offline_is_stored_once_data() {
        QTest::addColumn<FaultProxy::Mode>("fault");
        QTest::newRow("connection refused") << FaultProxy::Mode::Refuse;
        QTest::newRow("answer cut off after the backend took it") << FaultProxy::Mode::Cut;
    }

    // A grade the backend cannot be reached for waits in the outbox, shown as done, and is
    // stored exactly once when the backend answers again.
    void a_grade_made_offline_is_stored_once() {
        QFETCH(FaultProxy::Mode, fault);
        const qint64 id = reviewed_item("Offline", 0);
        start_reviews();
        QCOMPARE(queued(), std::vector<std::int64_t>{id});
        QVERIFY(run_session([this, fault](ReviewSessionDialog* dialog) {
            m_proxy->set_mode(fault);
            press(dialog, Qt::Key_Space);
            press(dialog, Qt::Key_3);
            press(dialog, Qt::Key_Escape);
        }));
        // Renamed after the grade, still offline: the replayed review must not make the
        // rename look older than the row.
        data::service().write(
            nullptr,
            {outbox::ITEM_UPDATE, {{"id", id}, {"title", "Renamed"}, {"minutes", 10}}, "Renamed"});
        QVERIFY(settle_data());
        QCOMPARE(data::service().waiting(), 2);
        QVERIFY(queued().empty());
        QCOMPARE(m_list->review_entry()->count(), 0);

        QSignalSpy dropped(&data::service(), &data::DataService::write_dropped);
        m_proxy->set_mode(FaultProxy::Mode::Pass);
        QVERIFY(back_online());
        QVERIFY(settle_data());
        QCOMPARE(logged_grades(id), QList<int>{3});
        QCOMPARE(stored(id).at("review_count").get<int>(), 4);
        QCOMPARE(direct([id] { return repository::get_item_by_id(id)->title; }),
                 QString("Renamed"));
        QCOMPARE(dropped.count(), 0);
        QVERIFY(queued().empty());
        QVERIFY(m_errors.isEmpty());
    }

    // Kept in the outbox and sent again (as after an answer lost on the way back), a review
    // leaves one log row and the same state.
    void a_review_sent_again_stays_one_review() {
        const qint64 id = reviewed_item("Twice", 0);
        const ItemReview before = direct([id] { return *repository::get_item_by_id(id)->review; });
        const review_records::GradedReview graded =
            review_records::grade(id, before, Grade::Hard, NOW, review_scheduler::schedule_for(0.9),
                                  outbox::new_client_key());
        const outbox::Write kept =
            outbox::decode(outbox::encode(outbox::review(graded, QStringLiteral("Twice"))));
        const outbox::Ids ids{[](qint64 item) { return item; }, [](qint64, qint64) {}};
        for (int sent = 0; sent < 2; ++sent)
            QCOMPARE(direct([&] { return outbox::send(kept, ids, true); }),
                     outbox::Outcome::Applied);
        QCOMPARE(logged_grades(id), QList<int>{2});
        QCOMPARE(direct([id] { return *repository::get_item_by_id(id)->review; }), graded.state);
        const auto log = direct([id] { return repository::get_review_log(id); });
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().client_key, graded.entry.client_key);
        QCOMPARE(log.first().scheduled_days, graded.entry.scheduled_days);
    }

    // A grade the backend refuses is taken back: the item is due again and the error shown.
    void a_refused_grade_is_taken_back() {
        const qint64 id = reviewed_item("Refused", 0);
        start_reviews();
        m_backend->sql("create function refuse_review() returns trigger language plpgsql as $$ "
                       "begin raise exception 'refused'; end $$");
        m_backend->sql("create trigger refuse_review before update of stability on "
                       "roadmap_items for each row execute function refuse_review()");
        QVERIFY(review_by_keys({Qt::Key_4}));
        QVERIFY(settle_data());
        m_backend->sql("drop trigger refuse_review on roadmap_items");
        m_backend->sql("drop function refuse_review");
        QCOMPARE(queued(), std::vector<std::int64_t>{id});
        QCOMPARE(m_list->review_entry()->count(), 1);
        QCOMPARE(m_errors, QStringList{locale_service::tr(strings::ERR_SAVE_ITEM)});
        QVERIFY(logged_grades(id).isEmpty());
        QCOMPARE(data::service().waiting(), 0);
    }

    // At a reminder slot with reviews due, one notification counts them (without the Mark as
    // Read answer); the next slot adds none while it stands, and finishing the session
    // acknowledges it.
    void due_reviews_join_the_reminder_slots() {
        reminder_scheduler::fire_reminder(*m_scheduler);
        QCOMPARE(m_notifications->count(), 0);

        reviewed_item("One", 0);
        reviewed_item("Two", -1);
        reviewed_item("Later", 3);
        reminder_scheduler::fire_reminder(*m_scheduler);
        QCOMPARE(m_notifications->count(), 1);
        const FakeNotificationServer::Notification shown = m_notifications->notifications().first();
        QCOMPARE(shown.body, locale_service::tr(strings::NOTIF_REVIEW_DUE,
                                                {{QStringLiteral("count"), QStringLiteral("2")}}));
        QVERIFY(!shown.actions.contains("mark-read"));
        QVERIFY(notification::is_pending(notification::REVIEW_CHAIN_ID));
        reminder_scheduler::fire_reminder(*m_scheduler);
        QCOMPARE(m_notifications->count(), 1);

        start_reviews();
        QVERIFY(review_by_keys({Qt::Key_3, Qt::Key_3}));
        QVERIFY(!notification::is_pending(notification::REVIEW_CHAIN_ID));
        QVERIFY(settle_data());
        reminder_scheduler::fire_reminder(*m_scheduler);
        QCOMPARE(m_notifications->count(), 1);
    }
};

QTEST_MAIN(TestReviewController)
#include "test_review_controller.moc"
