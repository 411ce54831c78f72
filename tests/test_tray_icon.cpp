#include "views/tray_icon.h"

#include "services/locale_service.h"
#include "strings.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

class TestTrayIcon : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { locale_service::set_locale("en"); }

    void menu_entries_in_order() {
        QWidget window;
        TrayIcon tray(&window);
        const QList<QAction*> actions = tray.menu()->actions();
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions[0], tray.open_action());
        QCOMPARE(actions[1], tray.pause_action());
        QVERIFY(actions[2]->isSeparator());
        QCOMPARE(actions[3], tray.quit_action());
        QCOMPARE(tray.contextMenu(), tray.menu());
        QCOMPARE(tray.menu()->parent(), &window);
        QVERIFY(tray.pause_action()->isCheckable());
        QVERIFY(!tray.pause_action()->isChecked());
        QCOMPARE(tray.toolTip(), locale_service::tr(strings::APP_NAME));
        QCOMPARE(tray.open_action()->text(), locale_service::tr(strings::TRAY_OPEN));
    }

    void activation_and_open_data() {
        QTest::addColumn<int>("reason");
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
        emit tray.activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(open.count(), opens);
        tray.open_action()->trigger();
        QCOMPARE(open.count(), opens + 1);
    }

    void pause_and_quit() {
        QWidget window;
        TrayIcon tray(&window);
        QSignalSpy pause(&tray, &TrayIcon::pause_toggled);
        QSignalSpy quit(&tray, &TrayIcon::quit_requested);
        tray.pause_action()->trigger();
        tray.pause_action()->trigger();
        QCOMPARE(pause.count(), 2);
        QCOMPARE(pause[0][0].toBool(), true);
        QCOMPARE(pause[1][0].toBool(), false);
        QCOMPARE(quit.count(), 0);
        tray.quit_action()->trigger();
        QCOMPARE(quit.count(), 1);
    }

    void language_switch_retranslates() {
        QWidget window;
        TrayIcon tray(&window);
        const QString english_quit = tray.quit_action()->text();
        locale_service::set_locale("de");
        QCOMPARE(tray.toolTip(), locale_service::tr(strings::APP_NAME));
        QCOMPARE(tray.open_action()->text(), locale_service::tr(strings::TRAY_OPEN));
        QCOMPARE(tray.pause_action()->text(),
                 locale_service::tr(strings::TRAY_PAUSE_NOTIFICATIONS));
        QCOMPARE(tray.quit_action()->text(), locale_service::tr(strings::TRAY_QUIT));
        QVERIFY(tray.pause_action()->text() != QString("Pause Notifications"));
        QVERIFY(tray.quit_action()->text() != english_quit);
    }

    // The tray host lays these texts out on its own: in a right-to-left language a text that
    // starts with the Latin brand name gets a right-to-left mark, so it is not shown left to right.
    void right_to_left_texts_start_with_a_mark() {
        QWidget window;
        TrayIcon tray(&window);
        locale_service::set_locale("ar");
        QVERIFY(tray.toolTip().startsWith(QChar(0x200F)));
        QCOMPARE(tray.toolTip().mid(1), locale_service::tr(strings::APP_NAME));
        locale_service::set_locale("en");
        QCOMPARE(tray.toolTip(), locale_service::tr(strings::APP_NAME));
    }
};

QTEST_MAIN(TestTrayIcon)
#include "test_tray_icon.moc"
