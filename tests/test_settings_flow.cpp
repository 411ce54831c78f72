/*
 * Drives a real MainController through its settings flows against a local test server: opening the
 * dialog, saving reminders, and switching accounts while a refresh is pending. A test creates its
 * account, connects one-shot handlers for the dialogs to come, and enters controller.run(). The
 * test body runs inside that event loop through when_running, which ends the loop afterwards. The
 * lambdas record what they see in locals, and the test function compares those after run() has
 * returned. The server lives as long as the test object, while new_process resets client, sign-in
 * and data store around every test.
 */
#include "controllers/main_controller.h"

#include "app.h"
#include "controllers/scheduler_controller.h"
#include "controllers/settings_workers.h"
#include "db/client.h"
#include "db/repository.h"
#include "services/auth.h"
#include "services/data_service.h"
#include "services/locale_service.h"
#include "services/scheduler.h"
#include "strings.h"
#include "support/data_thread.h"
#include "support/localbase_fixture.h"
#include "views/animated_controls.h"
#include "views/app_bar.h"
#include "views/components.h"
#include "views/dialogs/login_dialog.h"
#include "views/dialogs/settings_dialog.h"
#include "views/main_window.h"
#include "views/settings/reminders_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Shared by sign-up and the login dialog, so answer_login can sign in to any account that
// create_user made.
constexpr char PASSWORD[] = "secret-password";

// Runs `check` once the controller runs its event loop with the window shown and its first
// reads answered, then leaves it.
void when_running(MainController* controller, const std::function<void()>& check) {
    // Must be connected before controller.run(), or the signal passes unheard and nothing ends the
    // loop.
    QObject::connect(
        controller, &MainController::window_shown, controller,
        [check](MainWindow*) {
            QTimer::singleShot(0, qApp, [check] {
                QVERIFY(settle_data());
                check();
                // A failed check macro inside `check` returns from that lambda alone, so the loop
                // still ends here and run() returns.
                QApplication::quit();
            });
        },
        Qt::SingleShotConnection);
}

// Runs `act` on the next settings dialog once it runs, then closes it.
void on_next_dialog(MainController* controller, const std::function<void(SettingsDialog*)>& act) {
    // Serves one dialog. A test that opens two has to call this again before the second request.
    QObject::connect(
        controller, &MainController::settings_dialog_shown, controller,
        [act](SettingsDialog* dialog) {
            // The dialog is the timer's context object: if it is destroyed first, the call is
            // dropped instead of using a dangling pointer.
            QTimer::singleShot(0, dialog, [dialog, act] {
                act(dialog);
                dialog->reject();
            });
        },
        Qt::SingleShotConnection);
}

// Fills in and submits the next login dialog. Call it before the action that brings the dialog up,
// since the handler hears just the next signal.
void answer_login(MainController* controller, const QString& email) {
    QObject::connect(
        controller, &MainController::login_dialog_shown, controller,
        [email](LoginDialog* dialog) {
            QTimer::singleShot(0, dialog, [dialog, email] {
                dialog->email_field()->setText(email);
                dialog->password_field()->setText(PASSWORD);
                dialog->sign_in_button()->click();
            });
        },
        Qt::SingleShotConnection);
}

// Counts by id prefix, so jobs that other parts of the program have scheduled do not disturb the
// expected numbers.
int reminder_jobs() {
    int count = 0;
    for (const auto& job : scheduler::get_scheduler().get_jobs())
        count += job.id.startsWith("reminder_") ? 1 : 0;
    return count;
}

} // namespace

class TestSettingsFlow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LocalbaseFixture> m_server;

    // Imitates a program restart within the test process. The client is reset before it is pointed
    // at the test server, and the last step waits until the data work started by closing the
    // account has settled. Accounts on the server survive this.
    void new_process() {
        client::reset_for_tests();
        client::override_settings_for_tests(m_server->url(), m_server->anon_key());
        auth::reset_for_tests();
        end_left_over_quits();
        // A new process has no store open and starts online.
        data::service().close_account(false);
        QVERIFY(settle_data());
    }

    // Aborts the whole run on failure: a QVERIFY here would return from this helper alone, and the
    // test would go on without a user.
    void create_user(const QString& email) {
        if (!auth::sign_up(email, PASSWORD, "Test User"))
            qFatal("sign-up of %s gave no user", qPrintable(email));
    }

private slots:
    void initTestCase() {
        // No notification service: the probe cannot deliver, nothing waits for one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        qputenv("QUILLMARK_WEBSITE_URL", "http://127.0.0.1:9");
        // QSignalSpy keeps signal arguments as QVariants, which requires the pointer types to be
        // known to the meta-type system.
        qRegisterMetaType<LoginDialog*>();
        qRegisterMetaType<MainWindow*>();
        qRegisterMetaType<SettingsDialog*>();
        // One server serves the whole class, so the tests sign up under different e-mail addresses
        // to keep their accounts apart.
        m_server = std::make_unique<LocalbaseFixture>();
        QVERIFY2(m_server->ok(), qPrintable(m_server->error()));
    }

    void init() { new_process(); }

    // Removes the replaced read first, so that no later worker runs a test's lambda. Workers still
    // running must end before the state they use is reset. A failing sign-out is ignored because
    // new_process resets the sign-in state anyway.
    void cleanup() {
        SettingsCloseRefreshWorker::set_read_for_tests({});
        QVERIFY(app::wait_for_orphans(10s));
        try {
            auth::sign_out();
        } catch (const std::exception&) {
        }
        new_process();
    }

    // Requests settings twice in a row, then once through the update indicator. The sections list
    // proves both which section opened and in what order: appearance from the gear, updates from
    // the indicator.
    void gear_and_indicator_open_one_dialog_on_their_section() {
        create_user("gear@example.com");
        MainController controller(qApp);
        QList<int> sections;
        bool waiting_cursor = false;
        bool cursor_restored = false;
        when_running(&controller, [&] {
            QSignalSpy shown(&controller, &MainController::settings_dialog_shown);
            AppBar* bar = controller.window()->app_bar();
            on_next_dialog(&controller, [&](SettingsDialog* dialog) {
                sections << dialog->current_section();
                cursor_restored = QApplication::overrideCursor() == nullptr;
            });
            // The signal is delivered directly, so the wait cursor must already be set when emit
            // returns. The handler above checks that it is gone again once the dialog runs.
            emit bar->settings_requested();
            waiting_cursor = QApplication::overrideCursor() &&
                             QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            // A second click while the data loads opens nothing more.
            emit bar->settings_requested();
            QTRY_COMPARE(shown.count(), 1);
            QTRY_VERIFY(!controller.settings_data_worker());
            // Leaves time for a wrongly queued second dialog to appear; comparing at once would
            // miss it.
            QTest::qWait(200);
            QCOMPARE(shown.count(), 1);

            on_next_dialog(&controller,
                           [&](SettingsDialog* dialog) { sections << dialog->current_section(); });
            emit bar->update_button_clicked();
            QTRY_COMPARE(shown.count(), 2);
        });
        QCOMPARE(controller.run(), 0);
        QVERIFY(waiting_cursor);
        QVERIFY(cursor_restored);
        QCOMPARE(sections,
                 (QList<int>{SettingsDialog::SECTION_APPEARANCE, SettingsDialog::SECTION_UPDATES}));
    }

    // Saves twice from one dialog, first with the server reachable and then without it. The
    // message, the scheduled jobs and the stored row are each checked for the outcome.
    void reminder_save_reports_its_outcome() {
        create_user("save@example.com");
        MainController controller(qApp);
        QStringList results;
        // -1 means the step was never reached, which no real job count can be mistaken for.
        int jobs_after_save = -1;
        int jobs_after_failure = -1;
        QPointer<SettingsDialog> shown;
        when_running(&controller, [&] {
            on_next_dialog(&controller, [&](SettingsDialog* dialog) {
                shown = dialog;
                RemindersPage* page = dialog->reminders_page();
                page->enabled_box()->setChecked(true);
                page->save_button()->click();
                QVERIFY(settle_data());
                results << page->result_line()->text();
                jobs_after_save = reminder_jobs();
                // The backend goes away: the save fails and the jobs in place stay.
                client::redirect_for_tests("http://127.0.0.1:1");
                // A value other than the saved 6 makes a mistake visible: if the failed save
                // rescheduled anyway, the count would no longer be 6.
                page->count_stepper()->setValue(3);
                page->save_button()->click();
                QVERIFY(settle_data());
                results << page->result_line()->text();
                jobs_after_failure = reminder_jobs();
                // Restored before the dialog closes, because the refresh after closing and the
                // final repository read both need the server.
                client::redirect_for_tests(m_server->url());
            });
            emit controller.window()->app_bar()->settings_requested();
            // The close refresh starts before the dialog is gone, and may end at once.
            QTRY_VERIFY(jobs_after_failure >= 0 && shown.isNull());
            QTRY_VERIFY(!controller.settings_close_worker());
        });
        QCOMPARE(controller.run(), 0);
        QCOMPARE(results, (QStringList{locale_service::tr(strings::SETTINGS_REMINDERS_SAVED),
                                       locale_service::tr(strings::ERR_REMINDER)}));
        QCOMPARE(jobs_after_save, 6);
        QCOMPARE(jobs_after_failure, 6);
        // Read from the server rather than the page: 6 shows that the first save arrived and that
        // the later 3 did not.
        const std::optional<ReminderSettings> stored = repository::get_reminder_settings();
        QVERIFY(stored && stored->enabled);
        QCOMPARE(stored->count, 6);
    }

    // Checks that a refresh begun for one account cannot schedule its reminders after another has
    // signed in. The second account is created first, so that the first one is left signed in and
    // receives the reminder settings.
    void sign_out_drops_the_close_refresh_of_the_old_account() {
        create_user("second-account@example.com");
        auth::sign_out();
        create_user("first-account@example.com");
        const std::optional<ReminderSettings> first_settings =
            repository::upsert_reminder_settings(true, "09:00", "21:00", 6, 127);
        QVERIFY(first_settings);
        new_process();

        // The refresh after closing reads the first account's settings and is held open until
        // the second account has signed in.
        auto gate = std::make_shared<QSemaphore>();
        SettingsCloseRefreshWorker::set_read_for_tests([gate, first_settings] {
            gate->acquire();
            return first_settings;
        });
        MainController controller(qApp);
        int jobs_before = -1;
        int jobs_after = -1;
        when_running(&controller, [&] {
            jobs_before = reminder_jobs();
            // Opening and closing the dialog is enough to start the refresh, so the handler itself
            // does nothing.
            on_next_dialog(&controller, [](SettingsDialog*) {});
            emit controller.window()->app_bar()->settings_requested();
            QTRY_VERIFY(controller.settings_close_worker());
            // Connected before the sign-out request, which is what brings up the login dialog.
            answer_login(&controller, "second-account@example.com");
            emit controller.window()->app_bar()->sign_out_requested();
            QVERIFY(settle_data());
            // Released once the second account's data has settled, so the old result arrives at
            // the worst moment. Waiting for the orphaned worker and then running the event loop
            // briefly gives a stale result the chance to be applied; if it were, the count would
            // be 6 again instead of 0.
            gate->release();
            QVERIFY(app::wait_for_orphans(10s));
            QTest::qWait(100);
            jobs_after = reminder_jobs();
        });
        QCOMPARE(controller.run(), 0);
        QCOMPARE(jobs_before, 6);
        // The second account has no reminder settings: no job.
        QCOMPARE(jobs_after, 0);
    }
};

// Creates the QApplication before the tests run, which is why they can pass qApp to the
// controller. The moc include is needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSettingsFlow)
#include "test_settings_flow.moc"
