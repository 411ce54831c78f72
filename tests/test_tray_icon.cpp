/*
 * Checks how a TrayIcon lays out its menus, turns clicks and menu entries into request signals,
 * and keeps its texts and its resume entry in step with the pause state and the language. Tests
 * build a window and a tray on it, act through the tray's actions or its activated signal, and
 * read the outcome from signal spies, action texts and the tooltip. Locale, pause state and app
 * clock are set through free functions and outlive any one tray. cleanup() therefore restores the
 * locale, and the tests that pause or swap the clock undo that themselves.
 */
#include "views/tray_icon.h"

#include "services/clock.h"
#include "services/locale_service.h"
#include "services/reminder_control.h"
#include "strings.h"

#include <QAction>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

class TestTrayIcon : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after every test function and every data row, so a test that switched to
    // German or Arabic cannot change the texts the next one sees.
    void cleanup() { locale_service::set_locale("en"); }

    void menu_entries_in_order() {
        QWidget window;
        TrayIcon tray(&window);
        const QList<QAction*> actions = tray.menu()->actions();
        // A separator is an action too, so three entries and one separator make four.
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions[0], tray.open_action());
        QCOMPARE(actions[1], tray.pause_action());
        QVERIFY(actions[2]->isSeparator());
        QCOMPARE(actions[3], tray.quit_action());
        QCOMPARE(tray.contextMenu(), tray.menu());
        // QSystemTrayIcon does not own its context menu, so the menu's lifetime depends on its
        // parent, here the window.
        QCOMPARE(tray.menu()->parent(), &window);
        // The pause menu: three lengths, then resuming, which has nothing to do until paused.
        QCOMPARE(tray.pause_action()->menu(), tray.pause_menu());
        const QList<QAction*> pause = tray.pause_menu()->actions();
        QCOMPARE(pause.size(), 5);
        QCOMPARE(pause[0], tray.pause_length_action(reminder_control::PauseLength::ONE_HOUR));
        QCOMPARE(pause[1], tray.pause_length_action(reminder_control::PauseLength::UNTIL_MORNING));
        QCOMPARE(pause[2], tray.pause_length_action(reminder_control::PauseLength::UNTIL_RESUMED));
        QVERIFY(pause[3]->isSeparator());
        QCOMPARE(pause[4], tray.resume_action());
        QVERIFY(!tray.resume_action()->isEnabled());
        QCOMPARE(tray.toolTip(), locale_service::tr(strings::APP_NAME));
        QCOMPARE(tray.open_action()->text(), locale_service::tr(strings::TRAY_OPEN));
    }

    void activation_and_open_data() {
        QTest::addColumn<int>("reason");
        // How many open requests the activation alone should cause; the menu entry is tested
        // separately on top of it.
        QTest::addColumn<int>("opens");
        QTest::newRow("click") << int(QSystemTrayIcon::Trigger) << 1;
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << 0;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << 0;
        QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << 0;
    }

    void activation_and_open() {
        QFETCH(int, reason);
        QFETCH(int, opens);
        QWidget window;
        TrayIcon tray(&window);
        QSignalSpy open(&tray, &TrayIcon::open_requested);
        // Emitting the signal by hand stands in for the desktop's tray, so no real click is
        // needed. The reason travels as an int and is cast back here.
        emit tray.activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(open.count(), opens);
        tray.open_action()->trigger();
        // The menu entry adds exactly one request whatever came before: 1 + 1 = 2 for a click, 0 +
        // 1 = 1 for the other rows.
        QCOMPARE(open.count(), opens + 1);
    }

    void pause_and_quit() {
        using reminder_control::PauseLength;
        QWidget window;
        TrayIcon tray(&window);
        // A spy records only what is emitted after it is built, so all three come before the first
        // trigger.
        QSignalSpy pause(&tray, &TrayIcon::pause_requested);
        QSignalSpy resume(&tray, &TrayIcon::resume_requested);
        QSignalSpy quit(&tray, &TrayIcon::quit_requested);
        // This order differs from the menu's, so the arguments checked below must come from the
        // action that was triggered and not from its position.
        for (const PauseLength length :
             {PauseLength::UNTIL_RESUMED, PauseLength::ONE_HOUR, PauseLength::UNTIL_MORNING})
            tray.pause_length_action(length)->trigger();
        QCOMPARE(pause.count(), 3);
        QCOMPARE(pause[0][0].value<PauseLength>(), PauseLength::UNTIL_RESUMED);
        QCOMPARE(pause[1][0].value<PauseLength>(), PauseLength::ONE_HOUR);
        QCOMPARE(pause[2][0].value<PauseLength>(), PauseLength::UNTIL_MORNING);
        // Asking is all the tray does; resuming has something to do once a pause is in force.
        QCOMPARE(resume.count(), 0);
        QVERIFY(!tray.resume_action()->isEnabled());
        // The pause is set directly, since the tray only emitted requests. QTRY_VERIFY then runs
        // the event loop until the entry is enabled or its timeout passes, so the tray may update
        // late.
        reminder_control::pause(PauseLength::UNTIL_RESUMED, QDateTime::currentDateTime());
        QTRY_VERIFY(tray.resume_action()->isEnabled());
        tray.resume_action()->trigger();
        QCOMPARE(resume.count(), 1);
        // The pause belongs to reminder_control and not to this tray, so it would carry over into
        // later tests.
        reminder_control::reset();
        QCOMPARE(quit.count(), 0);
        tray.quit_action()->trigger();
        QCOMPARE(quit.count(), 1);
    }

    // The tooltip says until when, on the clock the program reads.
    void tooltip_follows_the_pause() {
        // A fixed time makes the end of the pause predictable: 13:30 plus one hour is 14:30.
        ManualClock clock(QDateTime(QDate(2026, 1, 5), QTime(13, 30)));
        set_app_clock(&clock);
        QWidget window;
        TrayIcon tray(&window);
        const QString name = locale_service::tr(strings::APP_NAME);
        reminder_control::pause(reminder_control::PauseLength::ONE_HOUR, clock.now());
        // The time is formatted through QLocale instead of being typed out, because the exact
        // characters of the short format come from Qt's locale data.
        QTRY_COMPARE(tray.toolTip(),
                     name + "\n" +
                         locale_service::tr(strings::PAUSE_STATUS_UNTIL,
                                            {{"time", QLocale("en").toString(
                                                          QTime(14, 30), QLocale::ShortFormat)}}));
        QVERIFY(tray.resume_action()->isEnabled());
        // This replaces a pause that is still running, so the tooltip has to drop the end time
        // without a resume in between.
        reminder_control::pause(reminder_control::PauseLength::UNTIL_RESUMED, clock.now());
        QTRY_COMPARE(tray.toolTip(),
                     name + "\n" + locale_service::tr(strings::PAUSE_STATUS_INDEFINITE));
        reminder_control::resume();
        QTRY_COMPARE(tray.toolTip(), name);
        QVERIFY(!tray.resume_action()->isEnabled());
        // The app clock was given the address of a local object, so it must be cleared before that
        // object goes out of scope.
        set_app_clock(nullptr);
        reminder_control::reset();
    }

    void language_switch_retranslates() {
        QWidget window;
        TrayIcon tray(&window);
        const QString english_quit = tray.quit_action()->text();
        // The tray already exists at this point, so its texts must change in place. The checks do
        // not wait, which means the update has to be done when set_locale() returns.
        locale_service::set_locale("de");
        QCOMPARE(tray.toolTip(), locale_service::tr(strings::APP_NAME));
        QCOMPARE(tray.open_action()->text(), locale_service::tr(strings::TRAY_OPEN));
        QCOMPARE(tray.pause_action()->text(),
                 locale_service::tr(strings::TRAY_PAUSE_NOTIFICATIONS));
        QCOMPARE(tray.quit_action()->text(), locale_service::tr(strings::TRAY_QUIT));
        // Comparing with tr() alone would also pass if German fell back to English; these two
        // checks rule that out.
        QVERIFY(tray.pause_action()->text() != QString("Pause Notifications"));
        QVERIFY(tray.quit_action()->text() != english_quit);
    }

    // The tray host lays these texts out on its own: in a right-to-left language a text that
    // starts with the Latin brand name gets a right-to-left mark, so it is not shown left to right.
    void right_to_left_texts_start_with_a_mark() {
        QWidget window;
        TrayIcon tray(&window);
        locale_service::set_locale("ar");
        // U+200F is the right-to-left mark. It is one QChar, so mid(1) below leaves the plain
        // name.
        QVERIFY(tray.toolTip().startsWith(QChar(0x200F)));
        QCOMPARE(tray.toolTip().mid(1), locale_service::tr(strings::APP_NAME));
        // Going back to a left-to-right language must take the mark away again, not just change
        // the words.
        locale_service::set_locale("en");
        QCOMPARE(tray.toolTip(), locale_service::tr(strings::APP_NAME));
    }
};

// QTEST_MAIN creates the full application object that QWidget and QMenu need.
QTEST_MAIN(TestTrayIcon)
#include "test_tray_icon.moc"
