/*
 * Drives the settings dialog through its widgets, as a user would, and checks what each section
 * shows, stores or emits. Reminder cases pass settings in and catch the save signal in a
 * SaveRecorder; data cases sync and export against a shared backend; update cases read a version
 * manifest from a small web server. Syncs, exports and update work finish later than the click
 * that starts them, so those cases wait before they look at the outcome. Language, theme, update
 * actions and the next save answer are shared by the whole process, and cleanup puts them back
 * after each test.
 */
#include "views/dialogs/settings_dialog.h"

#include "app.h"
#include "db/client.h"
#include "db/repository.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "services/preferences.h"
#include "services/reminder_scheduler.h"
#include "strings.h"
#include "support/alert_recorder.h"
#include "support/data_thread.h"
#include "support/fake_http_server.h"
#include "support/localbase_fixture.h"
#include "views/animated_controls.h"
#include "views/components.h"
#include "views/file_dialogs.h"
#include "views/settings/appearance_page.h"
#include "views/settings/data_page.h"
#include "views/settings/language_page.h"
#include "views/settings/reminders_page.h"
#include "views/settings/segmented_control.h"
#include "views/settings/updates_page.h"
#include "views/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

#include <algorithm>
#include <atomic>
#include <memory>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Tests that point the client at a dead or silent address use this fixture's url() to point it
// back.
std::unique_ptr<LocalbaseFixture> g_fixture;

// Looks the key up in the language set at the time of the call, so the same key gives a new
// expected text after set_locale.
QString text(const char* key) {
    return locale_service::tr(key);
}

// The seven values of one save, as the dialog emitted them.
struct Saved {
    bool enabled;
    QString start_time;
    QString end_time;
    int count;
    // A bit mask with Monday as bit 0: Monday and Wednesday give 1 + 4 = 5.
    int days;
    // Both dates are unset when the date range is switched off; otherwise they are text such as
    // 2026-03-01.
    std::optional<QString> start_date;
    std::optional<QString> end_date;
};

// Records every save the dialog emits.
struct SaveRecorder {
    // The lambda keeps a pointer to this recorder and the connection lasts as long as the dialog,
    // so the recorder must stay in place, neither copied nor moved, while the dialog can still
    // emit.
    explicit SaveRecorder(SettingsDialog& dialog) {
        QObject::connect(&dialog, &SettingsDialog::reminder_settings_saved, &dialog,
                         [this](bool enabled, const QString& start, const QString& end, int count,
                                int days, const std::optional<QString>& start_date,
                                const std::optional<QString>& end_date) {
                             saves.append({enabled, start, end, count, days, start_date, end_date});
                         });
    }
    QList<Saved> saves;
};

// Test data columns hold plain QStrings. A null one becomes an absent value, while an empty but
// non-null one stays a value.
std::optional<QString> optional_text(const QString& text) {
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

// Leaves a new account signed in, with its user record written and nothing synced yet.
void sign_up_fresh() {
    static int serial = 0;
    // Client, auth state and the saved session file all go before the sign-up, so nothing of an
    // earlier test's account is picked up again.
    client::reset_for_tests();
    auth::reset_for_tests();
    QFile::remove(auth::session_file_path());
    // Time and counter together keep the address unique, both between runs and between calls
    // within one millisecond.
    const QString email = QStringLiteral("settings-%1-%2@example.com")
                              .arg(QDateTime::currentMSecsSinceEpoch())
                              .arg(++serial);
    const client::AuthResponse response = client::get_client().sign_up(email, "password-1");
    repository::upsert_user(QString::fromStdString(response.user.value()["id"].get<std::string>()),
                            email);
}

// Builds a successful answer that offers a single platform, linux_deb. The version is pasted into
// the JSON without escaping, so pass plain text such as 1.2.0. To play a failing server, change
// the status of the returned response.
FakeHttpServer::Response manifest(const QByteArray& version) {
    return {200,
            "{\"version\": \"" + version +
                "\", \"download_urls\": {\"linux_deb\": \"https://example.com/q.deb\"},"
                " \"signatures\": {\"linux_deb\": \"c2lnbmF0dXJl\"}}",
            "application/json",
            {},
            0};
}

} // namespace

class TestSettingsDialog : public QObject {
    Q_OBJECT

private:
    // Stays up for the whole run and keeps the last response it was given, so each update test
    // sets its own before it checks for updates.
    std::unique_ptr<FakeHttpServer> m_website;

private slots:
    void initTestCase() {
        // Ties the layout direction of the application to the language. The Arabic tests read
        // QApplication::layoutDirection() and depend on this.
        locale_service::follow_layout_direction(qApp);
        g_fixture = std::make_unique<LocalbaseFixture>();
        QVERIFY2(g_fixture->ok(), qPrintable(g_fixture->error()));
        g_fixture->export_environment();
        m_website = std::make_unique<FakeHttpServer>();
        QVERIFY(m_website->ok());
        // The address is known only once the server runs, so this has to follow the ok() check.
        qputenv("QUILLMARK_WEBSITE_URL", m_website->url().toUtf8());
        // The AppImage runtime sets this variable. Clearing it keeps the result independent of how
        // the tests were started; they expect the linux_deb package.
        qunsetenv("APPIMAGE");
    }

    void cleanupTestCase() {
        client::reset_for_tests();
        g_fixture.reset();
        // Workers may outlive the dialog that started them. The program must not end while one of
        // their threads is still running.
        QVERIFY(app::wait_for_orphans(10s));
    }

    // Qt calls this after each test and each data row, also after a failed one. The empty probe
    // and the nullopt values take out whatever fake a test had put in, so a check that returned
    // early leaves nothing behind for the next.
    void cleanup() {
        locale_service::set_locale("en");
        theme::set_system_dark_probe({});
        theme::apply_theme(qApp, theme::ThemeMode::LIGHT);
        UpdatesPage::set_actions_for_tests(std::nullopt);
        file_dialogs::set_next_save_answer(std::nullopt);
    }

    void opens_on_the_requested_section() {
        for (const int section :
             {SettingsDialog::SECTION_APPEARANCE, SettingsDialog::SECTION_UPDATES,
              SettingsDialog::SECTION_LANGUAGE}) {
            SettingsDialog dialog(section);
            QCOMPARE(dialog.pages()->currentIndex(), section);
            QVERIFY(dialog.segmented_control()->button(section)->isChecked());
            // The remainder wraps the last section round to 0, so the click goes to a valid
            // section other than the one already open.
            const int other = (section + 1) % SettingsDialog::SECTION_COUNT;
            dialog.segmented_control()->button(other)->click();
            QCOMPARE(dialog.current_section(), other);
        }
    }

    void segment_labels_are_never_cut_silently_data() {
        QTest::addColumn<QStringList>("labels");
        // True when at least one label has to be shortened; the test leaves open which one.
        QTest::addColumn<bool>("some_cut");
        QTest::newRow("short") << QStringList{"Look", "Data", "Remind", "Update", "Lang"} << false;
        // One label far wider than a fifth: its segment grows, nothing is cut.
        QTest::newRow("one wide") << QStringList{"Look", "Data", "Erinnerungen und Termine",
                                                 "Update", "Lang"}
                                  << false;
        // Here no segment has room to give to another, so something has to be shortened.
        QTest::newRow("all wide") << QStringList(5, "Aktualisierungen und Erinnerungen") << true;
    }

    void segment_labels_are_never_cut_silently() {
        QFETCH(QStringList, labels);
        QFETCH(bool, some_cut);
        SettingsDialog dialog;
        SegmentedControl* control = dialog.segmented_control();
        control->set_labels(labels);
        dialog.show();
        // Button geometry means something only after the layout has run, so the window must be on
        // screen before widths are read.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QFont font = control->button(0)->font();
        // Labels are held to the room they need at this size in DemiBold, whatever weight the
        // button itself reports.
        font.setPixelSize(theme::TS_LABEL_MEDIUM);
        font.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(font);
        // Collects the right edge of the furthest button, which must lie inside the control at the
        // end.
        int right = 0;
        bool cut = false;
        for (int index = 0; index < labels.size(); ++index) {
            QPushButton* button = control->button(index);
            right = std::max(right, button->geometry().right());
            // Two outcomes are allowed. Either the whole label is shown, fits and needs no
            // tooltip, or the text ends in an ellipsis, the tooltip carries the full label and the
            // shortened text fits as well.
            if (button->text() == labels[index]) {
                QVERIFY2(button->width() >= metrics.horizontalAdvance(labels[index]),
                         qPrintable(labels[index]));
                QVERIFY(button->toolTip().isEmpty());
            } else {
                cut = true;
                QVERIFY(button->text().endsWith(QChar(0x2026)));
                QCOMPARE(button->toolTip(), labels[index]);
                QVERIFY(button->width() >= metrics.horizontalAdvance(button->text()));
            }
        }
        // Without this, a control that shortened labels it had room for would still pass the
        // checks in the loop.
        QCOMPARE(cut, some_cut);
        QVERIFY(right < control->width());
    }

    void german_and_spanish_section_labels_show_whole() {
        for (const char* code : {"de", "es"}) {
            // Set before the dialog is built, so the labels are laid out in this language from the
            // start.
            locale_service::set_locale(code);
            SettingsDialog dialog;
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            for (int index = 0; index < SettingsDialog::SECTION_COUNT; ++index) {
                QPushButton* button = dialog.segmented_control()->button(index);
                // label() gives the full text and text() what the button shows, so equality means
                // that nothing was shortened.
                QCOMPARE(button->text(), dialog.segmented_control()->label(index));
            }
        }
    }

    void dark_restyles_and_persists() {
        SettingsDialog dialog;
        // Both sheets are taken while the light theme is on, for comparison after the trip through
        // dark.
        const QString light_card = dialog.card()->styleSheet();
        const QString light_segments = dialog.segmented_control()->styleSheet();
        dialog.appearance_page()->radio(theme::ThemeMode::DARK)->click();
        QVERIFY(theme::is_dark());
        // The click alone stores the choice; there is no separate save step for the theme.
        QCOMPARE(preferences::read_string(preferences::THEME), QString("dark"));
        const auto& dark = theme::colors_for(true);
        // Looking for the dark palette's own colours shows that the open dialog was restyled, not
        // just that the theme flag changed.
        QVERIFY(dialog.card()->styleSheet().contains(dark["surface_container_high"]));
        QVERIFY(dialog.segmented_control()->styleSheet().contains(dark["surface_container_low"]));
        QVERIFY(
            dialog.segmented_control()->styleSheet().contains(dark["surface_container_highest"]));
        // Library widgets restyle themselves.
        QVERIFY(dialog.data_page()->sync_button()->styleSheet().contains(dark["primary"]));
        dialog.appearance_page()->radio(theme::ThemeMode::LIGHT)->click();
        QVERIFY(!theme::is_dark());
        QCOMPARE(preferences::read_string(preferences::THEME), QString("light"));
        // Comparing the whole sheets catches any dark colour left over after the switch back.
        QCOMPARE(dialog.card()->styleSheet(), light_card);
        QCOMPARE(dialog.segmented_control()->styleSheet(), light_segments);
    }

    void system_follows_the_desktop() {
        // Stands in for the desktop's answer, so the result does not depend on the machine the
        // test runs on.
        theme::set_system_dark_probe([] { return true; });
        SettingsDialog dialog;
        dialog.appearance_page()->radio(theme::ThemeMode::SYSTEM)->click();
        // The choice itself is stored, not the dark theme it leads to at the moment, so the
        // desktop can still decide at a later start.
        QCOMPARE(preferences::read_string(preferences::THEME), QString("system"));
        QVERIFY(theme::is_dark());
        // Opening again shows the saved choice and changes nothing.
        SettingsDialog again;
        QVERIFY(again.appearance_page()->radio(theme::ThemeMode::SYSTEM)->isChecked());
        QVERIFY(theme::is_dark());
    }

    void arabic_mirrors_and_back() {
        SettingsDialog dialog;
        QComboBox* combo = dialog.language_page()->combo();
        QCOMPARE(combo->currentData().toString(), QString("en"));
        const QString english_title = dialog.windowTitle();
        // Finds the entry by language code, which depends neither on the order of the list nor on
        // translated names. Changing the index sets off the same signal as a user's choice.
        combo->setCurrentIndex(combo->findData("ar"));
        QCOMPARE(locale_service::current_locale(), QString("ar"));
        QCOMPARE(QApplication::layoutDirection(), Qt::RightToLeft);
        // The dialog that is already open has to turn round too, not only windows made later.
        QCOMPARE(dialog.layoutDirection(), Qt::RightToLeft);
        // Translating the page again must not move the selection away from the language just
        // chosen.
        QCOMPARE(combo->currentData().toString(), QString("ar"));
        QVERIFY(dialog.windowTitle() != english_title);
        // The expected text is looked up here in Arabic, since the language has already changed.
        QCOMPARE(dialog.segmented_control()->label(SettingsDialog::SECTION_DATA),
                 text(strings::SETTINGS_SECTION_DATA));
        QCOMPARE(preferences::read_string(preferences::LOCALE), QString("ar"));
        // The way back must restore both the direction and the exact title noted at the start.
        combo->setCurrentIndex(combo->findData("en"));
        QCOMPARE(QApplication::layoutDirection(), Qt::LeftToRight);
        QCOMPARE(dialog.windowTitle(), english_title);
    }

    // Qt lays the sections of a right-to-left time field out backwards ("30:08" for 08:30).
    void times_and_dates_read_in_order_in_arabic() {
        ReminderSettings settings;
        settings.start_time = "08:30";
        settings.end_time = "20:05";
        settings.start_date = "2027-01-02";
        settings.end_date = "2027-03-04";
        // Built before the language changes, while the second dialog is built after it. Together
        // they cover fields that are switched while open and fields that start out right to left.
        SettingsDialog before(SettingsDialog::SECTION_REMINDERS, {}, {}, settings);
        locale_service::set_locale("ar");
        QCOMPARE(QApplication::layoutDirection(), Qt::RightToLeft);
        SettingsDialog opened_in_arabic(SettingsDialog::SECTION_REMINDERS, {}, {}, settings);
        for (SettingsDialog* dialog : {&before, &opened_in_arabic}) {
            RemindersPage* page = dialog->reminders_page();
            // A language may bring its own digits, so the expected text is built with the field's
            // own locale. Only the order of the parts is under test.
            const QLocale locale = page->start_time()->locale();
            QCOMPARE(page->start_time()->text(), locale.toString(QTime(8, 30), "HH:mm"));
            QCOMPARE(page->end_time()->text(), locale.toString(QTime(20, 5), "HH:mm"));
            QCOMPARE(page->range_start()->text(), locale.toString(QDate(2027, 1, 2), "yyyy-MM-dd"));
            QCOMPARE(page->range_end()->text(), locale.toString(QDate(2027, 3, 4), "yyyy-MM-dd"));
        }
    }

    // A dialog given no settings shows reminders switched off, 09:00 to 21:00 on all seven days,
    // six a day, and a hidden date range that would run for a week from today.
    void reminder_defaults_without_a_record() {
        SettingsDialog dialog(SettingsDialog::SECTION_REMINDERS);
        RemindersPage* page = dialog.reminders_page();
        QVERIFY(!page->enabled_box()->isChecked());
        QCOMPARE(page->start_time()->time(), QTime(9, 0));
        QCOMPARE(page->end_time()->time(), QTime(21, 0));
        QCOMPARE(page->day_mask(), 127);
        QCOMPARE(page->count_stepper()->value(), 6);
        QVERIFY(!page->range_box()->isChecked());
        QVERIFY(page->range_row()->isHidden());
        QCOMPARE(page->range_start()->date(), QDate::currentDate());
        QCOMPARE(page->range_end()->date(), QDate::currentDate().addDays(7));
        QCOMPARE(page->interval_line()->text(),
                 reminder_scheduler::interval_label(QTime(9, 0), QTime(21, 0), 6));
        // 08:00 lies before the 09:00 start, so there is no spacing to show and the line goes
        // empty instead of keeping its old text.
        page->end_time()->setTime(QTime(8, 0));
        QVERIFY(page->interval_line()->text().isEmpty());
    }

    // The stepper accepts 1 to 24. Stored values outside are pulled to the nearer end, so 30 shows
    // as 24 and -5 as 1, while 12 stays as it is.
    void stored_count_is_clamped_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        QTest::newRow("30") << 30 << 24;
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("-5") << -5 << 1;
        QTest::newRow("12") << 12 << 12;
    }

    void stored_count_is_clamped() {
        QFETCH(int, stored);
        QFETCH(int, shown);
        ReminderSettings settings;
        settings.count = stored;
        SettingsDialog dialog(SettingsDialog::SECTION_REMINDERS, {}, {}, settings);
        QCOMPARE(dialog.reminders_page()->count_stepper()->value(), shown);
    }

    void save_sends_the_seven_values_data() {
        QTest::addColumn<QList<int>>("days");
        QTest::addColumn<int>("mask");
        QTest::newRow("monday and wednesday") << QList<int>{0, 2} << 5;
        // All seven bits: 1 + 2 + 4 + 8 + 16 + 32 + 64 = 127.
        QTest::newRow("all") << QList<int>{0, 1, 2, 3, 4, 5, 6} << 127;
        // No day at all is accepted and sent as 0; the page does not refuse it.
        QTest::newRow("none") << QList<int>{} << 0;
    }

    void save_sends_the_seven_values() {
        QFETCH(QList<int>, days);
        QFETCH(int, mask);
        ReminderSettings settings;
        settings.enabled = true;
        // Starts with no day chosen, so each click below switches a day on. With days already
        // chosen the clicks would switch them off and the mask would come out wrong.
        settings.days_of_week = 0;
        SettingsDialog dialog(SettingsDialog::SECTION_REMINDERS, {}, {}, settings);
        SaveRecorder recorder(dialog);
        RemindersPage* page = dialog.reminders_page();
        for (const int day : days)
            page->day_button(day)->click();
        // Dates edited, then the range switched off: no dates are sent.
        page->range_box()->setChecked(true);
        page->range_start()->setDate(QDate(2030, 1, 1));
        page->range_box()->setChecked(false);
        page->save_button()->click();
        // One click must lead to one signal, not to one for each field that was edited.
        QCOMPARE(recorder.saves.size(), 1);
        const Saved saved = recorder.saves.first();
        QVERIFY(saved.enabled);
        QCOMPARE(saved.start_time, QString("09:00"));
        QCOMPARE(saved.end_time, QString("21:00"));
        QCOMPARE(saved.days, mask);
        QVERIFY(!saved.start_date && !saved.end_date);
        // After sending, the page waits for its owner to report the result. Nobody answers in this
        // test, so the button stays disabled and the line keeps saying that it is saving.
        QVERIFY(!page->save_button()->isEnabled());
        QCOMPARE(page->result_line()->text(), text(strings::SETTINGS_REMINDERS_SAVING));
    }

    void range_sends_its_dates_and_spacing() {
        ReminderSettings settings;
        settings.enabled = true;
        settings.count = 6;
        settings.start_date = "2026-03-01";
        settings.end_date = "2026-03-03";
        SettingsDialog dialog(SettingsDialog::SECTION_REMINDERS, {}, {}, settings);
        SaveRecorder recorder(dialog);
        RemindersPage* page = dialog.reminders_page();
        // Stored dates alone switch the range on when the dialog opens.
        QVERIFY(page->range_box()->isChecked());
        // With a range, the spacing is worked out over the whole period, here 09:00 on the 1st to
        // 21:00 on the 3rd, which is 60 hours, and not over the 12 hours of one day.
        QCOMPARE(page->interval_line()->text(),
                 reminder_scheduler::period_interval_label(QDate(2026, 3, 1), QTime(9, 0),
                                                           QDate(2026, 3, 3), QTime(21, 0), 6));
        page->save_button()->click();
        QCOMPARE(recorder.saves.size(), 1);
        QCOMPARE(recorder.saves.first().start_date.value_or(QString()), QString("2026-03-01"));
        QCOMPARE(recorder.saves.first().end_date.value_or(QString()), QString("2026-03-03"));
    }

    // A save is refused when reminders are on and the end does not come after the start. Without a
    // range the times alone decide, and equal times are refused. With a range, date and time count
    // together: 21:00 on the 1st to 09:00 on the 3rd is 36 hours forward and is accepted. While
    // reminders are off, even a reversed window may be saved.
    void reversed_window_is_refused_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QTime>("start");
        QTest::addColumn<QTime>("end");
        QTest::addColumn<bool>("range");
        QTest::addColumn<QDate>("start_date");
        QTest::addColumn<QDate>("end_date");
        QTest::addColumn<bool>("refused");
        // The rows without a range carry these dates too; there they must have no influence on the
        // outcome.
        const QDate d1(2026, 3, 1);
        const QDate d3(2026, 3, 3);
        QTest::newRow("end before start")
            << true << QTime(21, 0) << QTime(9, 0) << false << d1 << d3 << true;
        QTest::newRow("end equals start")
            << true << QTime(9, 0) << QTime(9, 0) << false << d1 << d3 << true;
        QTest::newRow("range end before start")
            << true << QTime(9, 0) << QTime(21, 0) << true << d3 << d1 << true;
        QTest::newRow("range over nights") // 21:00 on the 1st to 09:00 on the 3rd fires
            << true << QTime(21, 0) << QTime(9, 0) << true << d1 << d3 << false;
        QTest::newRow("switched off")
            << false << QTime(21, 0) << QTime(9, 0) << false << d1 << d3 << false;
        QTest::newRow("ordinary") << true << QTime(9, 0) << QTime(21, 0) << false << d1 << d3
                                  << false;
    }

    void reversed_window_is_refused() {
        QFETCH(bool, enabled);
        QFETCH(QTime, start);
        QFETCH(QTime, end);
        QFETCH(bool, range);
        QFETCH(QDate, start_date);
        QFETCH(QDate, end_date);
        QFETCH(bool, refused);
        SettingsDialog dialog(SettingsDialog::SECTION_REMINDERS);
        SaveRecorder recorder(dialog);
        RemindersPage* page = dialog.reminders_page();
        page->enabled_box()->setChecked(enabled);
        page->start_time()->setTime(start);
        page->end_time()->setTime(end);
        page->range_box()->setChecked(range);
        page->range_start()->setDate(start_date);
        page->range_end()->setDate(end_date);
        page->save_button()->click();
        // Works in both directions: a refused save must emit nothing, and an accepted one must
        // emit.
        QCOMPARE(recorder.saves.isEmpty(), refused);
        if (refused) {
            QCOMPARE(page->result_line()->text(),
                     text(strings::SETTINGS_REMINDERS_WINDOW_REVERSED));
            // Nothing was sent, so there is no result to wait for and the user can correct the
            // times and try again.
            QVERIFY(page->save_button()->isEnabled());
        }
    }

    void save_result_is_shown_and_translated() {
        SettingsDialog dialog(SettingsDialog::SECTION_REMINDERS);
        RemindersPage* page = dialog.reminders_page();
        page->save_button()->click();
        // Plays the owner's answer to the click. It ends the waiting state, and a failure too must
        // give the button back.
        dialog.set_reminders_save_result(false);
        QVERIFY(page->save_button()->isEnabled());
        QCOMPARE(page->result_line()->text(), text(strings::ERR_REMINDER));
        locale_service::set_locale("de");
        // The line that is already showing has to be translated again, and text() now looks the
        // key up in German.
        QCOMPARE(page->result_line()->text(), text(strings::ERR_REMINDER));
        // Both sides of the comparison above come from the same lookup, so an untranslated key
        // would pass it. This check rules that out.
        QVERIFY(page->result_line()->text() != QString("ERR_REMINDER"));
        // A later success replaces the error, so the line shows only the latest result.
        dialog.set_reminders_save_result(true);
        QCOMPARE(page->result_line()->text(), text(strings::SETTINGS_REMINDERS_SAVED));
    }

    void last_sync_line_data() {
        // A null text stands for an absent value.
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("device");
        // Shorthand, not the final text: last_sync_line takes these English markers apart and
        // builds the translated line from them.
        QTest::addColumn<QString>("expected");
        // The rows write this moment once with +00:00 and once with Z; both must lead to the same
        // text.
        const QDateTime moment(QDate(2026, 3, 5), QTime(14, 7), Qt::UTC);
        // The stored time is UTC but the user reads local time, so the expected text is worked out
        // here to hold in any time zone.
        const QString shown = QLocale().toString(moment.toLocalTime(), QLocale::ShortFormat);
        // Without a time the device does not matter, and the line says never although a device is
        // known.
        QTest::newRow("never") << QString() << QString("Laptop") << QString("never");
        QTest::newRow("with device")
            << QString("2026-03-05T14:07:00+00:00") << QString("Laptop") << shown + " from Laptop";
        QTest::newRow("no device")
            << QString("2026-03-05T14:07:00Z") << QString() << shown + " from unknown";
        // A time that cannot be parsed is shown as it was stored instead of being dropped.
        QTest::newRow("unreadable")
            << QString("yesterday") << QString("Laptop") << QString("yesterday from Laptop");
    }

    // The time reads in the chosen language, not in English.
    void last_sync_time_follows_the_language_data() {
        QTest::addColumn<QString>("code");
        for (const char* code : {"de", "ja", "ru", "ar"})
            QTest::newRow(code) << QString(code);
    }

    void last_sync_time_follows_the_language() {
        QFETCH(QString, code);
        const std::optional<QString> when("2026-03-05T14:07:00Z");
        // Taken before the switch, so the same moment can be compared in two languages.
        const QString english = DataPage::format_last_sync(when, QString("Laptop"));
        locale_service::set_locale(code);
        const QString line = DataPage::format_last_sync(when, QString("Laptop"));
        // QLocale() is the default locale, which follows the chosen language, so the date has to
        // be formatted before the switch back to English.
        const QString date = QLocale().toString(QDate(2026, 3, 5), QLocale::ShortFormat);
        locale_service::set_locale("en");
        QVERIFY2(line.contains(date), qPrintable(line + " lacks " + date));
        // An English month name would give away a time formatted without regard to the language.
        QVERIFY2(!line.contains("Mar"), qPrintable(line));
        QVERIFY(line != english);
    }

    void last_sync_line() {
        QFETCH(QString, when);
        QFETCH(QString, device);
        QFETCH(QString, expected);
        const QString line = DataPage::format_last_sync(optional_text(when), optional_text(device));
        // Picks one of three forms. The marker " from unknown" is 13 characters long, so chopping
        // 13 leaves the time, and the device becomes the translated word for unknown. Otherwise
        // the text is split at " from ": "yesterday from Laptop" gives the time "yesterday" and
        // the device "Laptop".
        if (expected == "never")
            QCOMPARE(line, text(strings::SETTINGS_LAST_SYNCED_NEVER));
        else if (expected.endsWith(" from unknown"))
            QCOMPARE(line,
                     locale_service::tr(strings::SETTINGS_LAST_SYNCED_FROM,
                                        {{"when", expected.chopped(13)},
                                         {"device", text(strings::SETTINGS_UNKNOWN_DEVICE)}}));
        else
            QCOMPARE(line, locale_service::tr(strings::SETTINGS_LAST_SYNCED_FROM,
                                              {{"when", expected.section(" from ", 0, 0)},
                                               {"device", expected.section(" from ", 1)}}));
    }

    void sync_shows_progress_then_done_or_up_to_date() {
        sign_up_fresh();
        SettingsDialog dialog(SettingsDialog::SECTION_DATA);
        DataPage* page = dialog.data_page();
        const QString before = page->last_sync_value()->text();
        // The account is new and has never synced, so the line starts out as never.
        QCOMPARE(before, DataPage::format_last_sync(std::nullopt, std::nullopt));
        page->sync_button()->click();
        // Read straight after the click, before the event loop runs again, so the result of the
        // sync cannot have reached the page yet.
        QVERIFY(!page->sync_button()->isEnabled());
        QVERIFY(!page->progress_bar()->isHidden());
        QCOMPARE(page->status_line()->text(), text(strings::SETTINGS_SYNCING));
        // The spy joins after the worker has started and may miss early steps, so only the last
        // value, 100, is asked for.
        QSignalSpy progress(page->worker(), &SyncWorker::progress);
        QTRY_COMPARE_WITH_TIMEOUT(page->status_line()->text(), text(strings::SETTINGS_SYNC_DONE),
                                  15000);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().first().toInt(), 100);
        QVERIFY(page->progress_bar()->isHidden());
        QVERIFY(page->sync_button()->isEnabled());
        QVERIFY(page->last_sync_value()->text() != before);
        // The status follows the language.
        locale_service::set_locale("de");
        QCOMPARE(page->status_line()->text(), text(strings::SETTINGS_SYNC_DONE));
        locale_service::set_locale("en");
        const QString after = page->last_sync_value()->text();
        // Nothing has changed since the first sync. This one must say so and leave the time of the
        // last sync alone.
        page->sync_button()->click();
        QTRY_COMPARE_WITH_TIMEOUT(page->status_line()->text(),
                                  text(strings::SETTINGS_SYNC_UP_TO_DATE), 15000);
        QCOMPARE(page->last_sync_value()->text(), after);
    }

    // The backend goes away between the sync and the re-read of the user: the line keeps the
    // last sync it knew instead of falling back to "never".
    void failed_reread_keeps_the_last_sync_line() {
        sign_up_fresh();
        SettingsDialog dialog(SettingsDialog::SECTION_DATA);
        DataPage* page = dialog.data_page();
        page->sync_button()->click();
        QTRY_COMPARE_WITH_TIMEOUT(page->status_line()->text(), text(strings::SETTINGS_SYNC_DONE),
                                  15000);
        const QString synced = page->last_sync_value()->text();
        // Makes sure a real time is showing, as a fall back to never could not be noticed
        // otherwise.
        QVERIFY(synced != DataPage::format_last_sync(std::nullopt, std::nullopt));
        // Gives the second sync something to do. Without a change it would end as up to date and
        // not as done.
        repository::create_topic("Changed since", "", "#1A73E8", std::nullopt);
        page->sync_button()->click();
        // Runs on the worker as it reports success, before the page hears of it.
        connect(
            page->worker(), &SyncWorker::succeeded, page->worker(),
            [] { client::redirect_for_tests("http://127.0.0.1:1"); }, Qt::DirectConnection);
        // Waits for the button and not for a text, because the button comes back whichever way the
        // sync ends.
        QTRY_VERIFY_WITH_TIMEOUT(page->sync_button()->isEnabled(), 15000);
        // Comes before the checks, since a failing check returns at once and would leave the
        // client pointing at the dead address.
        client::redirect_for_tests(g_fixture->url());
        QCOMPARE(page->status_line()->text(), text(strings::SETTINGS_SYNC_DONE));
        QCOMPARE(page->last_sync_value()->text(), synced);
    }

    void sync_error_with_the_backend_gone() {
        sign_up_fresh();
        // Asked for while the backend can still answer; once the client is redirected, a lookup
        // that needs it would fail.
        auth::current_user();
        // Nothing is expected to listen on port 1, so connections are refused at once and no long
        // timeout has to run out.
        client::redirect_for_tests("http://127.0.0.1:1");
        SettingsDialog dialog(SettingsDialog::SECTION_DATA);
        DataPage* page = dialog.data_page();
        const QString before = page->last_sync_value()->text();
        page->sync_button()->click();
        QTRY_COMPARE_WITH_TIMEOUT(page->status_line()->text(), text(strings::SETTINGS_SYNC_ERROR),
                                  15000);
        QVERIFY(page->sync_button()->isEnabled());
        QVERIFY(page->progress_bar()->isHidden());
        // A failed sync must not count as one: the line keeps what it said before.
        QCOMPARE(page->last_sync_value()->text(), before);
        client::redirect_for_tests(g_fixture->url());
    }

    void closing_mid_sync_does_not_crash() {
        sign_up_fresh();
        auth::current_user();
        // A backend that takes the connection and never answers, until it is closed.
        QTcpServer silent;
        // No port is named, so the system picks a free one, and serverPort() gives it for the
        // address below.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        client::redirect_for_tests(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
        // Becomes null when the worker is deleted, so the test can watch the end of the worker
        // without owning it.
        QPointer<SyncWorker> worker;
        {
            SettingsDialog dialog(SettingsDialog::SECTION_DATA);
            dialog.data_page()->sync_button()->click();
            worker = dialog.data_page()->worker();
            QVERIFY(worker);
            // Waits until the request has arrived, so that the dialog closes in the middle of it
            // and not before it began.
            QTRY_VERIFY(silent.hasPendingConnections());
            QVERIFY(worker->isRunning());
        }
        // The dialog is gone and the worker still waits; now let its request fail.
        silent.close();
        // Closing the server only stops new connections. Those already waiting are aborted one by
        // one, so the worker's request fails now instead of running into its timeout.
        while (silent.hasPendingConnections())
            silent.nextPendingConnection()->abort();
        QVERIFY(app::wait_for_orphans(40s));
        // The worker object may be deleted by the event loop after its thread has ended. QTRY
        // keeps that loop running while it waits.
        QTRY_VERIFY(worker.isNull());
        client::redirect_for_tests(g_fixture->url());
    }

    // The typed extension decides the format; without one, the filter's is appended.
    void export_writes_the_chosen_format_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("written");
        // False means that the file must hold a PDF.
        QTest::addColumn<bool>("markdown");
        QTest::newRow("markdown filter, bare name") << "progress"
                                                    << "Markdown (*.md)"
                                                    << "progress.md" << true;
        QTest::newRow("pdf filter, bare name") << "progress"
                                               << "PDF (*.pdf)"
                                               << "progress.pdf" << false;
        // Here name and filter disagree, and the name wins for the content as well: the file holds
        // a PDF.
        QTest::newRow("markdown filter, .pdf name") << "progress.pdf"
                                                    << "Markdown (*.md)"
                                                    << "progress.pdf" << false;
        // The extension is matched without regard to case, and the name is kept as typed.
        QTest::newRow("markdown filter, .PDF name") << "Progress.PDF"
                                                    << "Markdown (*.md)"
                                                    << "Progress.PDF" << false;
        QTest::newRow("pdf filter, .md name") << "progress.md"
                                              << "PDF (*.pdf)"
                                              << "progress.md" << true;
        QTest::newRow("pdf filter, .markdown name") << "progress.markdown"
                                                    << "PDF (*.pdf)"
                                                    << "progress.markdown" << true;
        // 2026 is no known format, so it counts as part of the name and the filter's extension is
        // added after it.
        QTest::newRow("pdf filter, dotted name") << "progress.2026"
                                                 << "PDF (*.pdf)"
                                                 << "progress.2026.pdf" << false;
        QTest::newRow("pdf") << "progress.pdf"
                             << "PDF (*.pdf)"
                             << "progress.pdf" << false;
    }

    void export_writes_the_chosen_format() {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(QString, written);
        QFETCH(bool, markdown);
        sign_up_fresh();
        // An account with one topic, whose name must appear as the first heading of the Markdown
        // file.
        repository::create_topic("Rust", "Systems", "#1A73E8", std::nullopt);
        QTemporaryDir folder;
        // Answers the next save dialog in advance, so no real one opens and blocks the test.
        file_dialogs::set_next_save_answer(file_dialogs::SaveAnswer{folder.filePath(name), filter});
        SettingsDialog dialog(SettingsDialog::SECTION_DATA);
        dialog.data_page()->export_button()->click();
        // The export does its work away from the click, so the file is looked for only after that
        // work has settled.
        QVERIFY(settle_data());
        // Compares the whole listing, so a second file or a leftover under another name fails as
        // well.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{written});
        QFile file(folder.filePath(written));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Looks at the content and not just the name: a PDF starts with %PDF and the Markdown with
        // the topic's heading.
        QCOMPARE(bytes.startsWith("# Rust"), markdown);
        QCOMPARE(bytes.startsWith("%PDF"), !markdown);
        QVERIFY(dialog.data_page()->export_error_line()->isHidden());
    }

    void cancelled_export_writes_nothing() {
        QTemporaryDir folder;
        // An empty path is how a cancelled dialog reports itself. The user chose to stop, so no
        // error may appear either.
        file_dialogs::set_next_save_answer(file_dialogs::SaveAnswer{QString(), "PDF (*.pdf)"});
        SettingsDialog dialog(SettingsDialog::SECTION_DATA);
        dialog.data_page()->export_button()->click();
        QVERIFY(settle_data());
        QVERIFY(QDir(folder.path()).isEmpty());
        QVERIFY(dialog.data_page()->export_error_line()->isHidden());
    }

    void failed_export_shows_the_reason_and_leaves_no_file() {
        sign_up_fresh();
        QTemporaryDir folder;
        const QString locked = folder.filePath("locked");
        QVERIFY(QDir().mkpath(locked));
        // Without the owner's write permission no file can be created in this folder.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        // The superuser writes into read-only folders: then a path under a plain file fails.
        QString target = locked + "/progress.md";
        // access() returns 0 when writing is allowed, which for the superuser holds despite the
        // permissions just set. A path that runs through a plain file cannot be created by
        // anybody.
        if (::access(QFile::encodeName(locked).constData(), W_OK) == 0) {
            QFile plain(folder.filePath("plain"));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            target = folder.filePath("plain/progress.md");
        }
        for (const QString& filter : {QString("Markdown (*.md)"), QString("PDF (*.pdf)")}) {
            file_dialogs::set_next_save_answer(file_dialogs::SaveAnswer{target, filter});
            SettingsDialog dialog(SettingsDialog::SECTION_DATA);
            // Must exist before the click, so that it hears the announcement made for screen
            // readers.
            AlertRecorder alerts;
            dialog.data_page()->export_button()->click();
            QVERIFY(settle_data());
            QLabel* error = dialog.data_page()->export_error_line();
            QVERIFY(!error->isHidden());
            // The file system's English reason goes to the log; the user reads a translated text.
            const QString failed =
                locale_service::tr(strings::SETTINGS_EXPORT_FAILED, {{"file", target}});
            QCOMPARE(error->text(), failed);
            // The failure is announced once, in the same words that are shown.
            QCOMPARE(alerts.spoken(), QStringList{failed});
            // Not even a partly written file may be left behind.
            QVERIFY(QDir(locked).isEmpty());
        }
        // Makes the folder writable again before the temporary directory is removed at the end of
        // the test.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void update_check_outcomes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("in_place");
        QTest::addColumn<QString>("result_key");
        // Installing is offered only when a newer version exists and can be applied in place. The
        // rows need the running version to be at least 1.0.0 and below 1.2.0.
        QTest::addColumn<bool>("install_shown");
        QTest::newRow("up to date")
            << 200 << QByteArray("1.0.0") << true << QString(strings::SETTINGS_UP_TO_DATE) << false;
        QTest::newRow("available, in place") << 200 << QByteArray("1.2.0") << true
                                             << QString(strings::SETTINGS_UPDATE_AVAILABLE) << true;
        QTest::newRow("available, download only")
            << 200 << QByteArray("1.2.0") << false << QString(strings::SETTINGS_UPDATE_AVAILABLE)
            << false;
        QTest::newRow("failed") << 500 << QByteArray("1.2.0") << true
                                << QString(strings::SETTINGS_UPDATE_CHECK_FAILED) << false;
    }

    void update_check_outcomes() {
        QFETCH(int, status);
        QFETCH(QByteArray, version);
        QFETCH(bool, in_place);
        QFETCH(QString, result_key);
        QFETCH(bool, install_shown);
        FakeHttpServer::Response response = manifest(version);
        // The body remains a valid manifest even with status 500, so the check has to go by the
        // status and not by whether the text can be parsed.
        response.status = status;
        m_website->set_response("/api/version", response);
        UpdateActions actions;
        // Decides in place of the real system whether an update could be installed silently, so
        // both cases run on any machine.
        actions.can_apply_silently = [in_place] { return in_place; };
        UpdatesPage::set_actions_for_tests(actions);
        // Earlier rows have stored a time in the preferences, which outlive a single test. It is
        // emptied so the page starts out as never checked.
        preferences::merge_write({{preferences::LAST_UPDATE_CHECK, ""}});

        SettingsDialog dialog(SettingsDialog::SECTION_UPDATES);
        UpdatesPage* page = dialog.updates_page();
        // A dash stands where no check has been made yet.
        QCOMPARE(page->last_checked_value()->text(), QString("\u2014"));
        QVERIFY(page->install_button()->isHidden());
        page->check_button()->click();
        QVERIFY(settle_data());
        const QString expected =
            locale_service::tr(result_key, {{"version", QString::fromLatin1(version)}});
        QCOMPARE(page->result_line()->text(), expected);
        QCOMPARE(!page->install_button()->isHidden(), install_shown);
        QVERIFY(page->check_button()->isEnabled());
        // The time is stored after a failed check as well, since this runs for all rows.
        const QString stored = preferences::read_string(preferences::LAST_UPDATE_CHECK);
        // The stored text has a fixed form such as 2026-03-05 14:07 UTC.
        QVERIFY2(
            QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d UTC$").match(stored).hasMatch(),
            qPrintable(stored));
        QCOMPARE(page->last_checked_value()->text(), stored);
        // A later opening shows the stored time.
        QCOMPARE(SettingsDialog(SettingsDialog::SECTION_UPDATES)
                     .updates_page()
                     ->last_checked_value()
                     ->text(),
                 stored);
        locale_service::set_locale("fr");
        // The line keeps the version number when it is translated again, not just the sentence
        // around it.
        QCOMPARE(page->result_line()->text(),
                 locale_service::tr(result_key, {{"version", QString::fromLatin1(version)}}));
    }

    void failed_install_opens_the_download_page() {
        m_website->set_response("/api/version", manifest("1.2.0"));
        // The actions are copied and may run on the worker's thread, so what they record is held
        // by shared pointers and not by references to locals.
        auto received = std::make_shared<update_service::UpdateResult>();
        auto opened = std::make_shared<QStringList>();
        UpdateActions actions;
        actions.can_apply_silently = [] { return true; };
        // An empty path means that the download failed, so neither applying nor restarting may
        // follow.
        actions.download = [received](const update_service::UpdateResult& result) {
            *received = result;
            return QString();
        };
        actions.restart = [] { QFAIL("restarted after a failed install"); };
        actions.open_download = [opened](const QString& url) { opened->append(url); };
        UpdatesPage::set_actions_for_tests(actions);

        SettingsDialog dialog(SettingsDialog::SECTION_UPDATES);
        UpdatesPage* page = dialog.updates_page();
        page->check_button()->click();
        QVERIFY(settle_data());
        page->install_button()->click();
        // Checked before the event loop runs again, while the page cannot yet have heard of the
        // failure.
        QVERIFY(!page->install_button()->isEnabled());
        QCOMPARE(page->install_button()->text(), text(strings::SETTINGS_UPDATING));
        QTRY_COMPARE(page->result_line()->text(), text(strings::SETTINGS_UPDATE_APPLY_FAILED));
        // The page falls back to the package address from the manifest and opens it exactly once.
        QCOMPARE(*opened, QStringList{"https://example.com/q.deb"});
        // The button returns with its first label, so the user can try again.
        QVERIFY(page->install_button()->isEnabled());
        QCOMPARE(page->install_button()->text(), text(strings::SETTINGS_BTN_UPDATE_RESTART));
        // The install is handed the whole result, so it can verify the package's signature.
        QCOMPARE(received->version, QString("1.2.0"));
        QCOMPARE(received->platform, QString("linux_deb"));
        QCOMPARE(received->signature, QString("c2lnbmF0dXJl"));
    }

    void closing_mid_install_still_restarts() {
        m_website->set_response("/api/version", manifest("1.2.0"));
        // Starts at zero, so the download blocks until the test releases it. This holds the worker
        // in the middle of its work for as long as the dialog needs to close.
        auto gate = std::make_shared<QSemaphore>();
        // Atomic, because the restart may be counted on another thread than the one that reads the
        // number.
        auto restarts = std::make_shared<std::atomic<int>>(0);
        UpdateActions actions;
        actions.can_apply_silently = [] { return true; };
        // A non-empty path means success. The file itself is never opened, since apply is replaced
        // as well.
        actions.download = [gate](const update_service::UpdateResult&) {
            gate->acquire();
            return QString("/tmp/package");
        };
        actions.apply = [](const QString&) { return true; };
        actions.restart = [restarts] { ++*restarts; };
        actions.open_download = [](const QString&) { QFAIL("download page after a success"); };
        UpdatesPage::set_actions_for_tests(actions);
        QPointer<UpdateApplyWorker> worker;
        {
            SettingsDialog dialog(SettingsDialog::SECTION_UPDATES);
            dialog.updates_page()->check_button()->click();
            QVERIFY(settle_data());
            dialog.updates_page()->install_button()->click();
            worker = dialog.updates_page()->worker();
            // Confirms that the worker is still busy when the dialog is destroyed at the end of
            // this block; otherwise the test would prove nothing.
            QVERIFY(worker && worker->isRunning());
        }
        // Released only now that the dialog is gone, so the install succeeds with no page left to
        // hear of it, and the restart must happen all the same.
        gate->release();
        QVERIFY(app::wait_for_orphans(10s));
        // The count must be exactly 1: the restart is neither lost with the dialog nor asked for
        // twice.
        QTRY_COMPARE(restarts->load(), 1);
        QTRY_VERIFY(worker.isNull());
    }
};

// Widgets need a full QApplication, which this macro creates. The moc include below belongs to the
// Q_OBJECT class defined in this source file.
QTEST_MAIN(TestSettingsDialog)
#include "test_settings_dialog.moc"
