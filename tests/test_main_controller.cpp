/*
 * Runs the whole program loop of MainController inside the test process, against one local back
 * end shared by the cases. A case creates its accounts and data directly, calls new_process() to
 * forget the client and session held in memory, arms its actions on window_shown or
 * login_dialog_shown, and then calls run(). Since run() blocks until the program quits, those
 * actions store what they see in local variables, which are compared after it returns. Back-end
 * work is done on a data thread, so settle_data() has to come before reading what it delivers.
 * Cases use separate e-mail addresses because accounts stay on the server from case to case.
 */
#include "controllers/main_controller.h"

#include "app.h"
#include "db/client.h"
#include "db/repository.h"
#include "db/seeds/dsa_seed.h"
#include "controllers/review_controller.h"
#include "controllers/scheduler_controller.h"
#include "controllers/topic_controller.h"
#include "services/auth.h"
#include "services/data_service.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "services/reminder_control.h"
#include "services/scheduler.h"
#include "strings.h"
#include "support/data_thread.h"
#include "support/localbase_fixture.h"
#include "support/menu_driver.h"
#include "views/app_bar.h"
#include "views/components.h"
#include "views/dialogs/add_item_dialog.h"
#include "views/dialogs/item_detail_dialog.h"
#include "views/dialogs/login_dialog.h"
#include "views/dialogs/settings_dialog.h"
#include "views/home_view.h"
#include "views/item_card.h"
#include "views/items_panel.h"
#include "views/main_window.h"
#include "views/review/review_due_button.h"
#include "views/review/review_session_dialog.h"
#include "views/spotlight_overlay.h"
#include "views/tip_banner.h"
#include "views/topic_list_widget.h"
#include "views/tray_icon.h"

#include <QAction>
#include <QDialog>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <QVariantAnimation>

#include <functional>
#include <memory>

namespace {

// Shared by create_user() and answer_login(), so an account made here can be signed in by its
// e-mail alone.
constexpr char PASSWORD[] = "secret-password";

// Gives the names in sidebar order. It relies on each row having an ElidedLabel child with the
// object name TopicRowName.
QStringList row_names(MainWindow* window) {
    QStringList names;
    for (TopicRow* row : window->topic_list()->rows())
        names << row->findChild<ElidedLabel*>("TopicRowName")->text();
    return names;
}

// Runs the controller with every backend request of the UI thread ending the test run.
int run_guarded(MainController& controller) {
    // The guard lasts exactly as long as run(), so the set-up before it and the checks after it
    // may still call the back end from this thread.
    const UiThreadGuard guard;
    return controller.run();
}

// Runs `check` once the controller has shown its window, runs its event loop and has its
// first reads answered, then leaves the loop.
void when_running(MainController* controller, const std::function<void()>& check) {
    // Has to be called before run(), which emits window_shown. The connection is single-shot
    // because the window is shown again after a later sign-in, and the check must not run twice.
    QObject::connect(
        controller, &MainController::window_shown, controller,
        [check](MainWindow*) {
            // The signal comes before the event loop is ready for the check; the zero timer moves
            // the check into the loop.
            QTimer::singleShot(0, qApp, [check] {
                QVERIFY(settle_data());
                // A check may return early, also through a failed QVERIFY, and quit() is still
                // reached. The variables it did not set keep their starting values, which are
                // chosen to fail the comparisons after run().
                check();
                QApplication::quit();
            });
        },
        Qt::SingleShotConnection);
}

// Answers the next sign-in dialog: rejects it, or signs in with the given e-mail.
void answer_login(MainController* controller, const QString& email) {
    // One call answers one dialog. It must be armed before the step that brings the dialog up,
    // because that step does not return until the dialog is answered.
    QObject::connect(
        controller, &MainController::login_dialog_shown, controller,
        [email](LoginDialog* dialog) {
            // Fires inside the dialog's event loop. With the dialog as context, the timer is
            // dropped if the dialog goes first.
            QTimer::singleShot(0, dialog, [dialog, email] {
                if (email.isEmpty()) {
                    dialog->reject();
                    return;
                }
                dialog->email_field()->setText(email);
                dialog->password_field()->setText(PASSWORD);
                dialog->sign_in_button()->click();
            });
        },
        Qt::SingleShotConnection);
}

// Runs `act` once a modal dialog (or, with `menus`, also a popup menu) is open, from inside
// its loop.
void when_something_opens(bool menus, const std::function<void(QWidget*)>& act) {
    // Looks every 10 ms for an open widget, so it works for dialogs and menus that announce
    // themselves by no signal known here.
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, menus, act] {
        // A popup menu is not a modal widget and has to be asked for separately. With `menus`
        // false a menu is passed over, so a case that goes through a menu to a dialog is told
        // about the dialog.
        QWidget* open = menus ? QApplication::activePopupWidget() : nullptr;
        if (open == nullptr)
            open = QApplication::activeModalWidget();
        if (open == nullptr || !open->isVisible())
            return;
        // Stopped before `act`, which may run an event loop of its own in which the timer would
        // fire again. The timer is deleted later because this code is running inside its signal.
        poll->stop();
        poll->deleteLater();
        act(open);
    });
    poll->start();
}

// Makes every entry of the card panel's column full height at once.
void finish_entry(ItemsPanel* panel) {
    // Jumping to the end time applies the final values without waiting for the animation. The
    // events processed afterwards let the layout take the new heights, so that click positions
    // read from the cards are right.
    QVariantAnimation* cascade = panel->entry_animation();
    cascade->pause();
    cascade->setCurrentTime(cascade->duration());
    cascade->stop();
    QApplication::processEvents();
}

} // namespace

// Each slot plays one or more starts of the program. The server outlives them all; the client, the
// session in memory and the data service's open account are reset between them by new_process().
class TestMainController : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // No session bus, so no notification service: the probe cannot deliver. Set before
        // anything in this process connects to a bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        // The start-up update check meets a closed local port at once.
        qputenv("QUILLMARK_WEBSITE_URL", "http://127.0.0.1:9");
        // QSignalSpy keeps signal arguments as QVariant values, which needs these pointer types
        // known to the meta-object system.
        qRegisterMetaType<LoginDialog*>();
        qRegisterMetaType<MainWindow*>();
        m_server = std::make_unique<LocalbaseFixture>();
        QVERIFY2(m_server->ok(), qPrintable(m_server->error()));
    }

    void init() { new_process(); }

    void cleanup() {
        // A session left by the finished case would be restored by the next one and skip its
        // sign-in dialog. Signing out may throw, for example when the case left the settings on a
        // dead port, and that must not fail the case.
        try {
            auth::sign_out();
        } catch (const std::exception&) {
        }
        new_process();
    }

    void persisted_session_shows_the_window_without_a_dialog() {
        create_user("persisted@example.com");
        // Drops the session from memory but not from its file, so the start below can only be
        // signed in by restoring the file.
        new_process();
        MainController controller(qApp);
        QSignalSpy dialogs(&controller, &MainController::login_dialog_shown);
        bool shown = false;
        when_running(&controller,
                     [&] { shown = controller.window() && controller.window()->isVisible(); });
        QCOMPARE(run_guarded(controller), 0);
        QVERIFY(shown);
        QCOMPARE(dialogs.count(), 0);
    }

    void cancelling_the_sign_in_ends_with_zero_and_no_window() {
        MainController controller(qApp);
        QSignalSpy dialogs(&controller, &MainController::login_dialog_shown);
        // Nothing in this case calls quit(): run() has to come back by itself once the dialog is
        // rejected.
        answer_login(&controller, QString());
        QCOMPARE(run_guarded(controller), 0);
        QCOMPARE(dialogs.count(), 1);
        // A null pointer means the window was never created, which is more than being hidden.
        QVERIFY(!controller.window());
        QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(),
                             QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return qobject_cast<MainWindow*>(w); }));
    }

    void first_sign_in_seeds_one_starter_topic_and_later_starts_none() {
        const User user = create_user("seeded@example.com");
        // Without a session the first start has to go through the dialog. The second start below
        // uses the session which that sign-in saved.
        auth::sign_out();
        new_process();
        {
            // The block destroys the first controller before the second start is set up, as the
            // end of a process would.
            MainController controller(qApp);
            answer_login(&controller, "seeded@example.com");
            QStringList names;
            when_running(&controller, [&] { names = row_names(controller.window()); });
            QCOMPARE(run_guarded(controller), 0);
            QCOMPARE(names, QStringList{seeds::DSA_SEED.name});
        }
        // Counted in the database and not in the sidebar, so a second copy that the window failed
        // to show would still be found.
        QCOMPARE(topic_count(user.id), 1);
        new_process();
        {
            MainController controller(qApp);
            QSignalSpy dialogs(&controller, &MainController::login_dialog_shown);
            QStringList names;
            when_running(&controller, [&] { names = row_names(controller.window()); });
            QCOMPARE(run_guarded(controller), 0);
            QCOMPARE(dialogs.count(), 0);
            QCOMPARE(names, QStringList{seeds::DSA_SEED.name});
        }
        QCOMPARE(topic_count(user.id), 1);
    }

    // The starter topic is given once per account: a deleted one stays gone and a renamed one
    // gets no second copy, at every later start and sign-in.
    void starter_topic_is_given_once_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("deleted") << "delete" << QStringList{};
        // The expected names also give the expected number of stored topics: none after the
        // deletion, one after the renaming.
        QTest::newRow("renamed") << "rename" << QStringList{"My algorithms"};
    }

    void starter_topic_is_given_once() {
        QFETCH(QString, change);
        QFETCH(QStringList, names);
        const User user = create_user(QString("once.%1@example.com").arg(change));
        new_process();
        QStringList first;
        {
            MainController controller(qApp);
            when_running(&controller, [&] { first = row_names(controller.window()); });
            QCOMPARE(controller.run(), 0);
        }
        QCOMPARE(first, QStringList{seeds::DSA_SEED.name});
        // The run above left this account signed in with the starter topic as its single topic, so
        // the first entry is the one to change.
        const qint64 starter = *repository::get_all_topics().at(0).id;
        if (change == "delete")
            repository::delete_topic(starter);
        else
            repository::update_topic(starter, "My algorithms", "", "#1A73E8");
        // Two starts, because a first one that lost track of the gift would show the extra topic
        // only at the next.
        for (int start = 0; start < 2; ++start) {
            new_process();
            MainController controller(qApp);
            QStringList shown;
            when_running(&controller, [&] { shown = row_names(controller.window()); });
            QCOMPARE(controller.run(), 0);
            QCOMPARE(shown, names);
        }
        QCOMPARE(topic_count(user.id), int(names.size()));
    }

    void sidebar_shows_progress_of_each_topic() {
        create_user("progress@example.com");
        const Topic topic = repository::create_topic("Half done");
        // Items 0 and 1 of four are marked done, so the row must report 2 / 4 = 0.5.
        for (int i = 0; i < 4; ++i) {
            const RoadmapItem item = repository::create_roadmap_item(*topic.id, "Step", {}, i);
            if (i < 2)
                repository::update_item_done(*item.id, true);
        }
        new_process();
        MainController controller(qApp);
        // Outside the range of a progress value, so a check that never ran cannot pass.
        double progress = -1;
        when_running(&controller, [&] {
            progress = controller.window()->topic_list()->row(*topic.id)->progress();
        });
        QCOMPARE(run_guarded(controller), 0);
        QCOMPARE(progress, 0.5);
    }

    void sign_out_then_another_user_sees_only_their_topics() {
        create_user("second@example.com");
        auth::sign_out();
        create_user("first@example.com");
        repository::create_topic("Only for the first user");
        new_process();

        MainController controller(qApp);
        QStringList before;
        QStringList after;
        bool hidden_during_sign_in = false;
        bool shown_after = false;
        when_running(&controller, [&] {
            before = row_names(controller.window());
            // Visibility is read at the moment the dialog is shown; after the sign-in the window
            // is back and the answer would be lost.
            QObject::connect(
                &controller, &MainController::login_dialog_shown, &controller,
                [&](LoginDialog*) { hidden_during_sign_in = !controller.window()->isVisible(); },
                Qt::SingleShotConnection);
            // Armed before the sign-out is requested, because the request is handled in place,
            // sign-in dialog included, before the emit returns.
            answer_login(&controller, "second@example.com");
            emit controller.window()->app_bar()->sign_out_requested();
            // The new account's topics are read on the data thread; without the wait the sidebar
            // could be read before they arrive.
            QVERIFY(settle_data());
            after = row_names(controller.window());
            shown_after = controller.window()->isVisible();
        });
        QCOMPARE(run_guarded(controller), 0);
        QVERIFY(before.contains("Only for the first user"));
        QVERIFY(hidden_during_sign_in);
        QVERIFY(shown_after);
        // The second account had never been through a start, so it receives the starter topic now,
        // and the first user's topic must not be next to it.
        QCOMPARE(after, QStringList{seeds::DSA_SEED.name});
        QVERIFY(!QFile::exists(auth::session_file_path()) ||
                auth::current_user()->email == "second@example.com");
    }

    // One session's workspace: home at start, a home card selects the sidebar row and shows
    // the items panel, the brand leads home; after sign-out and sign-in there is one page of
    // each kind, showing only the new account's topics.
    void workspace_pages_across_sign_out() {
        create_user("pages.second@example.com");
        auth::sign_out();
        create_user("pages.first@example.com");
        const Topic topic = repository::create_topic("First's topic");
        repository::create_roadmap_item(*topic.id, "Step");
        new_process();

        MainController controller(qApp);
        bool home_at_start = false;
        bool card_selects_row = false;
        bool brand_goes_home = false;
        QList<qsizetype> pages_after;
        QStringList rows_after;
        QStringList cards_after;
        when_running(&controller, [&] {
            // The window outlives the sign-out, so this pointer and `stack` stay valid to the end
            // of the check. `home` belongs to the first session and is not used after it.
            MainWindow* window = controller.window();
            QStackedWidget* stack = window->content_area();
            HomeView* home = controller.topic_controller()->home_view();
            home_at_start = stack->currentWidget() == home;
            // The cards are searched by topic id, so the click does not depend on their order or
            // on what other topics the account has.
            for (TopicCard* card : home->cards())
                if (card->topic_id() == *topic.id)
                    QTest::mouseClick(card, Qt::LeftButton);
            // The click starts a read of the topic's items; the panel's count below is right only
            // once that has been delivered.
            QVERIFY(settle_data());
            // Sidebar, visible page and content have to agree: the clicked topic is active, the
            // items panel is in front and it holds the one item created above.
            card_selects_row = window->topic_list()->active_id() == topic.id &&
                               stack->currentWidget() == controller.items_panel() &&
                               controller.items_panel()->items().size() == 1;
            emit window->app_bar()->home_requested();
            // Read with no wait in between: going home changes the page and clears the active row
            // within the signal.
            brand_goes_home = stack->currentWidget() == home && !window->topic_list()->active_id();

            answer_login(&controller, "pages.second@example.com");
            emit window->app_bar()->sign_out_requested();
            QVERIFY(settle_data());
            // The first session's pages go with the next turn of the loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // The expected 1, 1 and 2 are one home page, one items panel and a stack holding just
            // these two. A page left over from the first session would raise the counts.
            pages_after = {window->findChildren<HomeView*>().size(),
                           window->findChildren<ItemsPanel*>().size(), stack->count()};
            rows_after = row_names(window);
            // The home page is asked for again through the controller, since the sign-in built a
            // new one.
            for (TopicCard* card : controller.topic_controller()->home_view()->cards())
                cards_after << card->name();
        });
        QCOMPARE(run_guarded(controller), 0);
        QVERIFY(home_at_start);
        QVERIFY(card_selects_row);
        QVERIFY(brand_goes_home);
        QCOMPARE(pages_after, (QList<qsizetype>{1, 1, 2}));
        QCOMPARE(rows_after, QStringList{seeds::DSA_SEED.name});
        QCOMPARE(cards_after, QStringList{seeds::DSA_SEED.name});
    }

    // Ctrl+K, part of an item's title, Return: the reader opens over the item's topic, and the
    // overlay is gone behind it.
    void searching_an_item_opens_its_reader() {
        create_user("search@example.com");
        const Topic topic = repository::create_topic("Searchable");
        repository::create_roadmap_item(*topic.id, "Quaternion rotations");
        new_process();

        MainController controller(qApp);
        bool overlay_opened = false;
        bool overlay_gone = false;
        QString reader_title;
        bool topic_shown = false;
        when_running(&controller, [&] {
            MainWindow* window = controller.window();
            SpotlightOverlay* overlay = window->spotlight();
            // Keyboard shortcuts work only in the active window. If the window cannot be
            // activated, the check returns and the comparisons after run() fail on the starting
            // values.
            window->activateWindow();
            if (!QTest::qWaitForWindowActive(window))
                return;
            // The key goes to the sidebar, which shows that the shortcut works for the whole
            // window and not just for the search field.
            QTest::keyClick(window->topic_list(), Qt::Key_K, Qt::ControlModifier);
            overlay_opened = QTest::qWaitFor([&] { return overlay->isVisible(); }, 2000);
            if (!overlay_opened)
                return;
            // Lower case and incomplete on purpose: it has to find "Quaternion rotations" all the
            // same.
            QTest::keyClicks(overlay->input(), "quatern");
            QTimer poll;
            // The reader is modal and runs its own event loop, so the code that inspects and
            // closes it has to be waiting on a timer before Return is pressed.
            QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
                auto* reader = qobject_cast<ItemDetailDialog*>(QApplication::activeModalWidget());
                if (!reader)
                    return;
                // The wait two lines down processes events; a timer still running would enter this
                // lambda again.
                poll.stop();
                overlay_gone = QTest::qWaitFor([&] { return !overlay->isVisible(); }, 2000);
                reader_title = reader->windowTitle();
                topic_shown = window->topic_list()->active_id() == topic.id &&
                              window->content_area()->currentWidget() == controller.items_panel();
                // Ends the reader's event loop, without which the check could not go on.
                reader->accept();
            });
            poll.start(20);
            QTest::keyClick(overlay->input(), Qt::Key_Return);
            // The reader opens once the data thread has read the item.
            if (!QTest::qWaitFor([&] { return !poll.isActive(); }, 5000))
                qWarning("no reader opened");
        });
        QCOMPARE(run_guarded(controller), 0);
        QVERIFY(overlay_opened);
        QCOMPARE(reader_title, QString("Quaternion rotations"));
        QVERIFY(overlay_gone);
        QVERIFY(topic_shown);
    }

    // An item due for review counts on the home page and in the sidebar from the first paint;
    // Ctrl+R opens the session over it, and its grade is stored.
    void ctrl_r_reviews_the_items_due() {
        create_user("review@example.com");
        const Topic topic = repository::create_topic("Reviewed");
        const RoadmapItem item = repository::create_roadmap_item(*topic.id, "Due today");
        repository::update_item_done(*item.id, true);
        // The item's review lies four days back and its stored state carries today's date, which
        // makes it due now. timestamp_text() is given microseconds, hence the factor of 1000 on
        // the milliseconds.
        const QDateTime reviewed = QDateTime::currentDateTime().addDays(-4);
        repository::record_review(
            {*item.id, QUuid::createUuid().toString(QUuid::WithoutBraces), 3, 0, 4, 4.5, 5.5},
            {4.5, 5.5, 2, 0, repository::timestamp_text(reviewed.toMSecsSinceEpoch() * 1000), 4,
             QDate::currentDate().toString(Qt::ISODate)});
        new_process();

        MainController controller(qApp);
        // Counts start at -1, which differs from both expected values, 1 before the review and 0
        // after it.
        int due_at_start = -1;
        int home_at_start = -1;
        QString session_title;
        int due_after = -1;
        when_running(&controller, [&] {
            MainWindow* window = controller.window();
            // Read before any key is pressed: the sidebar and the home page must both know of the
            // due item from the first answered reads.
            due_at_start = window->topic_list()->review_entry()->count();
            home_at_start = controller.topic_controller()->home_view()->review_entry()->count();
            window->activateWindow();
            if (!QTest::qWaitForWindowActive(window))
                return;
            // Armed before Ctrl+R, because the session dialog may hold the call that opens it. The
            // poll serves one widget; if that is not a review session, the title stays empty and
            // the wait below runs out.
            when_something_opens(false, [&](QWidget* open) {
                auto* session = qobject_cast<ReviewSessionDialog*>(open);
                if (!session)
                    return;
                // Taken before the keys are sent, as grading the item may change what the dialog
                // shows.
                session_title = session->title_label()->text();
                QTest::keyClick(session, Qt::Key_Space);
                QTest::keyClick(session, Qt::Key_3);
                // The dialog is rejected and not accepted, so the grade has to be stored by the
                // grading itself.
                session->reject();
            });
            QTest::keyClick(window->topic_list(), Qt::Key_R, Qt::ControlModifier);
            if (!QTest::qWaitFor([&] { return !session_title.isEmpty(); }, 5000))
                return;
            // The grade is written on the data thread, and the sidebar's count follows from that.
            QVERIFY(settle_data());
            due_after = window->topic_list()->review_entry()->count();
        });
        QCOMPARE(run_guarded(controller), 0);
        QCOMPARE(due_at_start, 1);
        QCOMPARE(home_at_start, 1);
        QCOMPARE(session_title, QString("Due today"));
        QCOMPARE(due_after, 0);
        // One log entry comes from the set-up and one from the session: 1 + 1 = 2.
        QCOMPARE(repository::get_review_log(*item.id).size(), 2);
    }

    // Insert with no topic open says to open one and opens nothing; Ctrl+1 opens the first topic
    // of the sidebar, Insert then its new-item dialog, and Ctrl+, the settings.
    void keys_reach_the_new_item_and_settings_flows() {
        create_user("keys@example.com");
        repository::create_topic("Keyed");
        new_process();

        MainController controller(qApp);
        QStringList hints;
        bool topic_opened = false;
        QString opened;
        bool settings_opened = false;
        // The settings dialog has its own signal, so it is recorded and closed here. The poll
        // armed below is used up by the new-item dialog before the settings are opened.
        connect(&controller, &MainController::settings_dialog_shown, &controller,
                [&settings_opened](SettingsDialog* dialog) {
                    settings_opened = true;
                    QTimer::singleShot(0, dialog, &QDialog::reject);
                });
        when_running(&controller, [&] {
            MainWindow* window = controller.window();
            window->activateWindow();
            if (!QTest::qWaitForWindowActive(window))
                return;
            TopicListWidget* sidebar = window->topic_list();
            // Armed before the first Insert, although only the second may open anything. It
            // thereby also catches a dialog that the first one should not have opened.
            when_something_opens(false, [&opened](QWidget* open) {
                opened = QString::fromLatin1(open->metaObject()->className());
                static_cast<QDialog*>(open)->reject();
            });
            QTest::keyClick(sidebar, Qt::Key_Insert);
            // The hint is a toast inside the window. The texts are compared as a list, so exactly
            // one toast must have appeared.
            for (const ErrorToast* toast : window->findChildren<ErrorToast*>())
                hints << toast->text();
            if (sidebar->rows().isEmpty())
                return;
            // The id is read from the sidebar and not taken from create_topic(), because the
            // shortcut goes by the order of the rows.
            const qint64 first = sidebar->rows().first()->topic_id();
            QTest::keyClick(sidebar, Qt::Key_1, Qt::ControlModifier);
            // The items panel may come up only after the data thread has answered, so the state is
            // waited for and not read at once.
            topic_opened = QTest::qWaitFor(
                [&] {
                    return sidebar->active_id() == first &&
                           window->content_area()->currentWidget() == controller.items_panel();
                },
                2000);
            // The poll kept running during the wait above, so `opened` would be set by now had the
            // first Insert brought up a dialog.
            QVERIFY(opened.isEmpty());
            QTest::keyClick(sidebar, Qt::Key_Insert);
            // `opened` is filled by the poll, which also rejects the dialog; only then can the
            // next shortcut reach the window.
            if (!QTest::qWaitFor([&opened] { return !opened.isEmpty(); }, 5000))
                return;
            QTest::keyClick(sidebar, Qt::Key_Comma, Qt::ControlModifier);
            if (!QTest::qWaitFor([&settings_opened] { return settings_opened; }, 5000))
                qWarning("no settings dialog opened");
        });
        QCOMPARE(run_guarded(controller), 0);
        QCOMPARE(hints, QStringList{locale_service::tr(strings::SHORTCUT_OPEN_TOPIC_FIRST)});
        QVERIFY(topic_opened);
        QCOMPARE(opened, QStringLiteral("AddItemDialog"));
        QVERIFY(settings_opened);
    }

    void sign_out_then_cancel_ends_with_zero() {
        create_user("leaving@example.com");
        new_process();
        MainController controller(qApp);
        bool returned_from_sign_out = false;
        QObject::connect(
            &controller, &MainController::window_shown, &controller,
            [&](MainWindow* window) {
                // Set up by hand because when_running() ends with quit(), which would hide whether
                // run() ends by itself after the cancelled sign-in.
                QTimer::singleShot(0, qApp, [&, window] {
                    answer_login(&controller, QString());
                    emit window->app_bar()->sign_out_requested();
                    QVERIFY(settle_data());
                    // Reached only if the sign-out returns to its caller normally.
                    returned_from_sign_out = true;
                });
            },
            Qt::SingleShotConnection);
        QCOMPARE(run_guarded(controller), 0);
        QVERIFY(returned_from_sign_out);
        // The window object is still there at this point; it is hidden, not destroyed.
        QVERIFY(!controller.window()->isVisible());
        QVERIFY(!QFile::exists(auth::session_file_path()));
    }

    void sign_out_leaves_no_job_of_the_first_account() {
        // This account has no reminder settings, so a reminder job found after the change can only
        // come from the first one.
        create_user("other.reminders@example.com");
        auth::sign_out();
        create_user("reminded@example.com");
        // With reminders switched on, the first session has jobs to lose; without them the check
        // after the sign-out would prove nothing.
        repository::upsert_reminder_settings(true, "09:00", "21:00", 4, 127);
        const Topic topic = repository::create_topic("Reminded topic");
        const RoadmapItem item = repository::create_roadmap_item(*topic.id, "Unread");
        new_process();

        MainController controller(qApp);
        QStringList jobs_before;
        QStringList jobs_after;
        bool pending_before = false;
        // Starts at the failing value, the opposite of `pending_before`, so that neither passes by
        // default.
        bool pending_after = true;
        when_running(&controller, [&] {
            // This reference belongs to the first session and is not used after the sign-out; the
            // later job list asks the controller again.
            scheduler::Scheduler& scheduler = controller.scheduler_controller()->scheduler();
            // Puts an unacknowledged notification with a job of its own into the scheduler, next
            // to the planned reminders, so both kinds are present before the sign-out.
            notification::fire_until_ack(*item.id, "Reminded topic", "Unread", scheduler);
            pending_before = notification::is_pending(*item.id);
            for (const auto& job : scheduler.get_jobs())
                jobs_before << job.id;
            answer_login(&controller, "other.reminders@example.com");
            emit controller.window()->app_bar()->sign_out_requested();
            QVERIFY(settle_data());
            // The pending notifications are kept outside the scheduler, so they are checked
            // separately from its jobs.
            pending_after = !notification::pending_ids().isEmpty();
            for (const auto& job : controller.scheduler_controller()->scheduler().get_jobs())
                jobs_after << job.id;
        });
        QCOMPARE(run_guarded(controller), 0);
        QVERIFY(pending_before);
        QVERIFY(jobs_before.contains(notification::job_id_for(*item.id)));
        QVERIFY(std::any_of(jobs_before.begin(), jobs_before.end(),
                            [](const QString& id) { return id.startsWith("reminder_"); }));
        QVERIFY(!pending_after);
        // Other jobs may remain. Just the two prefixes that belong to an account's reminders are
        // ruled out, and a failure prints all the ids left.
        QVERIFY2(std::none_of(jobs_after.begin(), jobs_after.end(),
                              [](const QString& id) {
                                  return id.startsWith("reminder_") || id.startsWith("notif_");
                              }),
                 qPrintable(jobs_after.join(", ")));
    }

    void tray_pause_and_quit() {
        create_user("tray@example.com");
        new_process();
        // Makes the tray count as supported even on a desktop without one. It has to be set before
        // the controller is built, and is taken back after run() because it holds for the whole
        // process.
        TrayIcon::override_support_for_tests(true);
        MainController controller(qApp);
        bool paused = false;
        bool resumed = false;
        bool scheduler_stopped = false;
        when_running(&controller, [&] {
            scheduler::Scheduler& scheduler = controller.scheduler_controller()->scheduler();
            controller.tray()
                ->pause_length_action(reminder_control::PauseLength::ONE_HOUR)
                ->trigger();
            // Asked at the scheduler's own time, so the answer is the one its jobs would get.
            paused = reminder_control::is_paused(scheduler.clock().now());
            // The tray hears of the pause through the event loop.
            QCoreApplication::processEvents();
            // Triggering a disabled QAction does nothing, so the tray must have taken in the pause
            // before this line.
            controller.tray()->resume_action()->trigger();
            resumed = !reminder_control::is_paused(scheduler.clock().now());
            controller.tray()->quit_action()->trigger();
            // Read straight after the trigger: the scheduler has to stop as part of quitting, not
            // at some later turn of the loop.
            scheduler_stopped = !scheduler.running();
        });
        QCOMPARE(run_guarded(controller), 0);
        TrayIcon::override_support_for_tests(std::nullopt);
        QVERIFY(controller.tray());
        QVERIFY(paused);
        QVERIFY(resumed);
        QVERIFY(scheduler_stopped);
        QVERIFY(!controller.window()->isVisible());
    }

    // The pause belongs to the device: it outlasts a change of account, and the tray keeps
    // saying so.
    void tray_pause_and_scheduler_agree_across_sign_out() {
        create_user("pause.second@example.com");
        auth::sign_out();
        create_user("pause.first@example.com");
        new_process();
        TrayIcon::override_support_for_tests(true);
        MainController controller(qApp);
        bool paused_before = false;
        bool menu_after = false;
        bool paused_after = false;
        when_running(&controller, [&] {
            controller.tray()
                ->pause_length_action(reminder_control::PauseLength::UNTIL_RESUMED)
                ->trigger();
            paused_before = reminder_control::is_paused(QDateTime::currentDateTime());
            answer_login(&controller, "pause.second@example.com");
            emit controller.window()->app_bar()->sign_out_requested();
            QVERIFY(settle_data());
            // Two places in the tray have to show the pause after the change of account: the
            // resume action can be used, and the tooltip has the text for a pause without an end.
            menu_after = controller.tray()->resume_action()->isEnabled() &&
                         controller.tray()->toolTip().contains(
                             locale_service::tr(strings::PAUSE_STATUS_INDEFINITE));
            paused_after = reminder_control::is_paused(QDateTime::currentDateTime());
            // The pause is not tied to an account, so signing out in cleanup() would not lift it,
            // and later cases would start paused.
            controller.tray()->resume_action()->trigger();
        });
        QCOMPARE(run_guarded(controller), 0);
        TrayIcon::override_support_for_tests(std::nullopt);
        QVERIFY(paused_before);
        QVERIFY(paused_after);
        QVERIFY(menu_after);
        QVERIFY(!reminder_control::is_paused(QDateTime::currentDateTime()));
    }

    // The service refuses to renew the session while the program runs: the reminders stop and
    // the user is asked to sign in, at once when the window is open, else when it is opened.
    void refused_renewal_asks_for_a_sign_in_data() {
        QTest::addColumn<bool>("window_open");
        QTest::newRow("window open") << true;
        QTest::newRow("in the tray") << false;
    }

    void refused_renewal_asks_for_a_sign_in() {
        QFETCH(bool, window_open);
        // The data rows run against the same server, so each needs an address of its own.
        const QString email = QString("refused.%1@example.com").arg(window_open);
        create_user(email);
        repository::upsert_reminder_settings(true, "09:00", "21:00", 4, 127);
        new_process();
        // Set for both rows. In the second one it makes closing the window hide it and leave the
        // program running.
        TrayIcon::override_support_for_tests(true);
        MainController controller(qApp);
        QSignalSpy dialogs(&controller, &MainController::login_dialog_shown);
        int dialogs_before_opening = -1;
        bool session_running = true;
        bool shown_after = false;
        when_running(&controller, [&] {
            if (!window_open)
                controller.window()->close(); // tray mode: hidden
            // With the window open this answers the dialog that follows the refusal; in the tray
            // it stays armed until activate() brings the dialog up.
            answer_login(&controller, email);
            // Emitted by hand in place of a real refusal, so the back end is not involved and will
            // accept the new sign-in.
            emit auth::session_signal()->refused();
            QCoreApplication::processEvents(); // the signal is queued
            // Open: already signed in again; in the tray: nothing runs until then.
            session_running = controller.scheduler_controller() != nullptr;
            dialogs_before_opening = int(dialogs.count());
            // Opens the window the way a second start of the program or the tray would, which is
            // when the sign-in is due.
            if (!window_open)
                controller.activate();
            shown_after = controller.window()->isVisible();
        });
        QCOMPARE(run_guarded(controller), 0);
        TrayIcon::override_support_for_tests(std::nullopt);
        QCOMPARE(dialogs_before_opening, window_open ? 1 : 0);
        // One dialog in total in both rows: the counts differ only in whether it came before or
        // after the window was opened.
        QCOMPARE(dialogs.count(), 1);
        QCOMPARE(session_running, window_open);
        QVERIFY(shown_after);
    }

    // The service refuses the renewal while a dialog or menu of the workspace is open: it
    // closes unsaved, the workspace goes only once its loop has returned, and after signing in
    // as someone else nothing of the first session acts on the second.
    void refused_renewal_closes_the_open_dialogs_data() {
        // The row names are also the keys that open_in_workspace() compares with, so a changed
        // name has to be changed there too.
        QTest::addColumn<QString>("open");
        for (const char* open : {"reader", "card menu", "tips from the banner", "delete item",
                                 "add item", "edit item", "settings", "delete topic"})
            QTest::newRow(open) << QString(open);
    }

    void refused_renewal_closes_the_open_dialogs() {
        QFETCH(QString, open);
        static int serial = 0;
        // Gives each data row a new pair of accounts, second.1 and first.1, then second.2 and
        // first.2. The row names contain spaces and would not do in an address.
        ++serial;
        const User second = create_user(QString("second.%1@example.com").arg(serial));
        auth::sign_out();
        const User first = create_user(QString("first.%1@example.com").arg(serial));
        new_process();
        MainController controller(qApp);
        QString opened;
        int result = -1;
        int windows = 0;
        int dialogs_left = -1;
        QStringList names_after;
        // Not single-shot: the first showing opens the dialog under test, and the second, after
        // the new sign-in, does the checking.
        connect(&controller, &MainController::window_shown, &controller, [&](MainWindow* window) {
            if (++windows > 1) {
                // Signed in again: whatever is still open belongs to the first session.
                QTimer::singleShot(0, qApp, [&, window] {
                    // Leaves -1 only here, so a second showing that never came fails the
                    // comparison with 0.
                    dialogs_left = 0;
                    for (QDialog* dialog : window->findChildren<QDialog*>())
                        if (dialog->isVisible()) {
                            ++dialogs_left;
                            // A dialog left open would keep its event loop, and with it run(),
                            // from returning.
                            dialog->reject();
                        }
                    // The second session's workspace arrives from the data thread.
                    if (!settle_data())
                        qWarning("the data thread did not settle");
                    names_after = row_names(window);
                    QApplication::quit();
                });
                return;
            }
            QTimer::singleShot(0, qApp, [&, window] {
                // Armed first because open_in_workspace() does not return while the dialog or menu
                // is open. Only the card menu is itself the goal; elsewhere a menu is just a step
                // on the way to the dialog.
                when_something_opens(open == "card menu", [&](QWidget* shown) {
                    opened = shown->metaObject()->className();
                    // A menu is no QDialog and has no result, which is why the comparison after
                    // run() leaves QMenu out.
                    if (auto* dialog = qobject_cast<QDialog*>(shown))
                        connect(dialog, &QDialog::finished, qApp, [&](int r) { result = r; });
                    answer_login(&controller, second.email);
                    // Emitted from inside the open dialog's loop, with the code that opened it
                    // still waiting further up the stack; deleting the workspace at this point
                    // would pull it from under that code.
                    emit auth::session_signal()->refused();
                });
                open_in_workspace(controller, window, open);
            });
        });
        QCOMPARE(controller.run(), 0);
        // Without this, a row whose dialog never opened could pass the later checks without
        // testing anything.
        QVERIFY2(!opened.isEmpty(), "nothing opened");
        if (opened != "QMenu")
            QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(dialogs_left, 0);
        QCOMPARE(names_after, QStringList{seeds::DSA_SEED.name});
        // Nothing was stored for, or deleted from, the first account.
        QCOMPARE(topic_count(first.id), 1);
        // The items are counted as well, since adding or deleting one would not change the number
        // of topics. The count must equal that of the seed.
        QCOMPARE(m_server
                     ->sql("SELECT count(*) AS n FROM roadmap_items i JOIN topics t ON "
                           "t.id = i.topic_id WHERE t.user_id = $1",
                           {first.id})
                     .at(0)
                     .at("n")
                     .get<int>(),
                 int(seeds::DSA_SEED.items.size()));
    }

    // The backend is down at start: the session file stays, and the sign-in dialog says why.
    void unreachable_backend_at_start_keeps_the_session() {
        create_user("outage@example.com");
        // The whole content is kept so that the file can be compared byte for byte after the
        // failed start.
        const QByteArray saved = read_session_file();
        // The same resets as in new_process(), written out because that helper would point the
        // settings back at the running server.
        client::reset_for_tests();
        client::override_settings_for_tests("http://127.0.0.1:1", m_server->anon_key());
        auth::reset_for_tests();
        MainController controller(qApp);
        QString error_line;
        QObject::connect(
            &controller, &MainController::login_dialog_shown, &controller,
            [&](LoginDialog* dialog) {
                QTimer::singleShot(0, dialog, [dialog, &error_line] {
                    // A hidden label counts as no message, so a text that was set but never shown
                    // does not pass.
                    error_line = dialog->error_label()->isVisible() ? dialog->error_label()->text()
                                                                    : QString();
                    dialog->reject();
                });
            },
            Qt::SingleShotConnection);
        QCOMPARE(run_guarded(controller), 0);
        QVERIFY2(error_line.contains("reach"), qPrintable(error_line));
        QCOMPARE(read_session_file(), saved);
    }

    // Quitting while an update installs: the window goes, the worker is not destroyed with it
    // (that would abort the process) and the process can wait for it.
    void quitting_during_an_install_outlives_the_worker() {
        create_user("install@example.com");
        new_process();
        // Holds no permits, so the worker stops at acquire() and stays there until the test
        // releases it.
        QSemaphore gate;
        UpdateActions actions;
        actions.can_apply_silently = [] { return true; };
        actions.download = [&gate](const update_service::UpdateResult&) {
            gate.acquire();
            return std::optional<QString>();
        };
        actions.open_download = [](const QString&) {};
        UpdateBanner::set_actions_for_tests(actions);
        QPointer<UpdateApplyWorker> worker;
        {
            // The controller and its window are destroyed at the end of this block, while the
            // worker is still blocked in the download.
            MainController controller(qApp);
            when_running(&controller, [&] {
                controller.window()->show_update_banner("9.9.9", "https://example.com/q.AppImage");
                controller.window()->update_banner()->action_button()->click();
                // Kept in a QPointer, since the banner that hands it out is gone by the time it is
                // checked.
                worker = controller.window()->update_banner()->worker();
            });
            QCOMPARE(run_guarded(controller), 0);
        }
        UpdateBanner::set_actions_for_tests(std::nullopt);
        // Checked before the gate opens: the thread has outlived its window and is known to be
        // still at work.
        QVERIFY(worker && worker->isRunning());
        // Has to come before the wait, which would otherwise run its full ten seconds and fail.
        gate.release();
        QVERIFY(app::wait_for_orphans(std::chrono::seconds(10)));
        // The finished worker is deleted through the event loop, which the wait above does not
        // need to run.
        QTRY_VERIFY(!worker);
    }

    void reminders_off_means_no_probe_banner_data() {
        QTest::addColumn<int>("settings"); // 0 none, 1 disabled, 2 enabled
        QTest::addColumn<bool>("banner");
        QTest::newRow("no settings") << 0 << false;
        QTest::newRow("disabled") << 1 << false;
        QTest::newRow("enabled, no notification service") << 2 << true;
    }

    void reminders_off_means_no_probe_banner() {
        QFETCH(int, settings);
        QFETCH(bool, banner);
        create_user(QString("probe%1@example.com").arg(settings));
        // Row 0 stores nothing at all; row 1 stores settings with reminders off and row 2 with
        // them on, as `settings == 2` is false for 1.
        if (settings > 0)
            repository::upsert_reminder_settings(settings == 2, "09:00", "21:00", 2, 127,
                                                 std::nullopt, std::nullopt);
        new_process();
        MainController controller(qApp);
        bool shown = false;
        // The notification service is out of reach in all three rows, so the banner depends on the
        // reminder settings alone.
        when_running(&controller,
                     [&] { shown = controller.window()->notification_banner() != nullptr; });
        QCOMPARE(run_guarded(controller), 0);
        QCOMPARE(shown, banner);
    }

private:
    static QByteArray read_session_file() {
        QFile file(auth::session_file_path());
        // A file that cannot be opened reads as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // As a new start of the program: no client, no restored session yet.
    void new_process() {
        // The client is reset before it gets its settings, so the next one is built with this
        // server's address. The session file is not touched, which is what lets a case restore a
        // session.
        client::reset_for_tests();
        client::override_settings_for_tests(m_server->url(), m_server->anon_key());
        auth::reset_for_tests();
        end_left_over_quits();
        // A new process has no store open and starts online.
        data::service().close_account(false);
        QVERIFY(settle_data());
    }

    // Opens the named dialog or menu the way the user does; it runs its loop in here.
    static void open_in_workspace(MainController& controller, MainWindow* window,
                                  const QString& open) {
        // The workspace (and the starter topic's seeding) arrives from the data thread.
        QVERIFY(settle_data());
        // The tips and the settings need no topic, so they are opened before one is looked up.
        if (open == "tips from the banner") {
            TipBanner* banner = controller.topic_controller()->home_view()->tip_banner();
            QTest::mouseClick(banner, Qt::LeftButton);
            return;
        }
        if (open == "settings") {
            emit window->app_bar()->settings_requested();
            return;
        }
        // Needs at least one topic, which the starter topic provides for a new account once its
        // seeding has been delivered.
        const qint64 topic_id = *controller.topic_controller()->topics().first().id;
        if (open == "delete topic") {
            emit window->topic_list()->delete_topic_requested(topic_id);
            return;
        }
        // The panel's cards exist only after the topic is selected and its items have been read,
        // hence the second wait.
        window->topic_list()->select_topic(topic_id);
        QVERIFY(settle_data());
        ItemsPanel* panel = controller.items_panel();
        finish_entry(panel);
        ItemCard* card = panel->cards().first();
        if (open == "add item") {
            panel->add_button()->click();
        } else if (open == "reader") {
            // The click goes to the card itself, at a position inside the title's area; the menu
            // button below is reached in the same way.
            QTest::mouseClick(card, Qt::LeftButton, {}, card->title().rect().center());
        } else {
            // The choice is set up before the click, because the menu runs its own loop until
            // something is chosen. For "card menu" nothing is set up, so the menu stays open for
            // the caller to find.
            if (open == "delete item")
                choose_in_next_menu(locale_service::tr(strings::DIALOG_BTN_DELETE));
            else if (open == "edit item")
                choose_in_next_menu(locale_service::tr(strings::ITEM_CARD_MENU_EDIT));
            QTest::mouseClick(card, Qt::LeftButton, {}, card->menu_button().rect().center());
        }
    }

    // Also leaves the new account signed in, which is why the last account created is the one that
    // the next start restores.
    User create_user(const QString& email) {
        const std::optional<User> user = auth::sign_up(email, PASSWORD, "Test User");
        if (!user)
            qFatal("sign-up of %s gave no user", qPrintable(email));
        return *user;
    }

    int topic_count(const QString& user_id) {
        // Asks the database directly, so it counts any account's topics no matter who is signed
        // in.
        const auto rows =
            m_server->sql("SELECT count(*) AS n FROM topics WHERE user_id = $1", {user_id});
        return rows.at(0).at("n").get<int>();
    }

    // Made once in initTestCase() and shared by the cases; its address and key are read again at
    // each new_process().
    std::unique_ptr<LocalbaseFixture> m_server;
};

// Qt Test's macro supplies main() with a QApplication, the qApp that each MainController here is
// built on.
QTEST_MAIN(TestMainController)
#include "test_main_controller.moc"
