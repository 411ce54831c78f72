/*
 * Drives the tip banner and the tips dialog through their buttons and checks which tips remain.
 * Most tests run against a backend that cannot be reached, so dismissals stay in the local outbox;
 * the last one uses a real local backend to see them stored. Host shows a banner and loads it, and
 * settle_data waits for the data thread, so it has to run before a test looks at loaded or saved
 * state. cleanup drops what is left waiting, because the data service is shared by all tests.
 */
#include "db/client.h"
#include "services/data_service.h"
#include "services/locale_service.h"
#include "services/tips.h"
#include "views/components.h"
#include "views/dialogs/tips_dialog.h"
#include "views/theme.h"
#include "views/tip_banner.h"

#include "support/data_thread.h"
#include "support/fake_http_server.h"
#include "support/localbase_fixture.h"

#include <QApplication>
#include <QPropertyAnimation>
#include <QDateTime>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Keeps the order of the list, so comparing two results also compares the order of the tips.
QStringList ids_of(const QList<tips::Tip>& list) {
    QStringList out;
    for (const tips::Tip& tip : list)
        out.append(tip.id);
    return out;
}

// The backend address points at a port nobody listens on: every read and write fails.
void use_unreachable_backend() {
    int closed_port = 0;
    {
        // The server picks a port and gives it up when the block ends, which leaves a number with
        // no listener behind it.
        FakeHttpServer gone;
        closed_port = gone.port();
    }
    client::override_settings_for_tests(QString("http://127.0.0.1:%1").arg(closed_port),
                                        "anon-key");
}

// A window holding a refreshed banner.
struct Host {
    Host() {
        auto* layout = new QVBoxLayout(&window);
        // The layout makes the window the banner's parent, so the window deletes it; the plain
        // pointer below owns nothing.
        layout->addWidget(banner);
        window.resize(700, 120);
        window.show();
        banner->refresh();
        // QVERIFY cannot end a test from inside a constructor, so the outcome is kept for the test
        // to check.
        settled = settle_data();
    }

    QWidget window;
    TipBanner* banner = new TipBanner;
    bool settled = false;
};

// Whether clicking `target` opens the tips dialog; the dialog is closed again at once.
bool click_opens_dialog(QWidget* target) {
    // The timer keeps firing even if the dialog runs its own event loop inside the click, and
    // rejecting the dialog lets the click return. It looks every 20 ms, and the 250 ms after the
    // click give a dialog that opens late time to be seen.
    bool opened = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<TipsDialog*>(QApplication::activeModalWidget())) {
            opened = true;
            dialog->reject();
        }
    });
    watch.start(20);
    QTest::mouseClick(target, Qt::LeftButton);
    QTest::qWait(250);
    return opened;
}

} // namespace

class TestTipBanner : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Headings and tip texts are compared in English below, so the language is fixed first.
        locale_service::set_locale("en");
        theme::apply_theme(qApp, theme::ThemeMode::LIGHT);
    }

    void init() { use_unreachable_backend(); }
    void cleanup() {
        // The next test starts without the dismissals this one left waiting.
        data::service().close_account(true);
        // Closing the account is carried out before the client is reset, so no work of this test
        // runs on into the next.
        QVERIFY(settle_data());
        client::reset_for_tests();
    }

    void short_text_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("shown");
        // Two words of 41 letters and a space. With its full stop the text reaches 84, the longest
        // length shown whole.
        const QString word83 = QString(41, 'a') + ' ' + QString(41, 'b'); // 83 characters
        QTest::newRow("first sentence of a catalogue tip")
            << tips::TIPS[0].body
            << "Create a topic, then add roadmap items in the order you want to learn them.";
        QTest::newRow("94 characters cut at a word")
            << tips::TIPS[1].body
            << QString::fromUtf8("Give each topic a minutes-per-day target so you can see how "
                                 "much you're actually\u2026");
        QTest::newRow("only a full stop and a space end a sentence")
            << "Wow! Keep going. Later text."
            << "Wow! Keep going.";
        QTest::newRow("punctuation added") << "  No stop at the end  "
                                           << "No stop at the end.";
        QTest::newRow("84 characters shown whole") << word83 + ". More." << word83 + ".";
        // One letter more makes 85 characters, so the text is cut back to the last space, at 41.
        QTest::newRow("85 characters cut")
            << word83 + "c." << QString(41, 'a') + QString::fromUtf8("\u2026");
        // With no space to cut at, the first 84 characters are kept and the ellipsis follows.
        QTest::newRow("no space in 84 characters")
            << QString(90, 'x') << QString(84, 'x') + QString::fromUtf8("\u2026");
        QTest::newRow("counted in code points")
            << QString::fromUtf8("\U0001F389").repeated(84) + "."
            << QString::fromUtf8("\U0001F389").repeated(84) + QString::fromUtf8("\u2026");
    }

    void short_text() {
        QFETCH(QString, body);
        QFETCH(QString, shown);
        QCOMPARE(TipBanner::short_text(body), shown);
    }

    void unreadable_dismissals_rotate_every_tip() {
        // A failed read of the dismissals counts as none dismissed, so the whole catalogue is
        // listed.
        Host host;
        QVERIFY(host.settled);
        TipBanner* banner = host.banner;
        QVERIFY(banner->isVisible());
        QCOMPARE(ids_of(banner->listed_tips()), ids_of(tips::TIPS));
        QCOMPARE(banner->title_label()->text(), tips::TIPS[0].title);
        QVERIFY(banner->rotate_timer()->isActive());
        QCOMPARE(banner->rotate_timer()->interval(), 6000);
        QCOMPARE(banner->icon()->category(), QString("getting_started"));

        // Emits the signal by hand instead of waiting six seconds for it.
        QMetaObject::invokeMethod(banner->rotate_timer(), "timeout");
        QCOMPARE(banner->index(), 1);
        QCOMPARE(banner->title_label()->text(), tips::TIPS[1].title);
        QCOMPARE(banner->body_label()->text(), TipBanner::short_text(tips::TIPS[1].body));
        QCOMPARE(banner->fade_animation()->state(), QAbstractAnimation::Running);

        // The next button restarts the six seconds (the timer may be late by 5 %).
        QTest::qWait(1000);
        // About 5000 ms remain after the wait, or 5300 if the timer is 5 % late, both under the
        // limit. A restart puts the value back near 6000, so 5500 tells the two cases apart.
        QVERIFY(banner->rotate_timer()->remainingTime() < 5500);
        QTest::mouseClick(banner->next_button(), Qt::LeftButton);
        QCOMPARE(banner->index(), 2);
        QVERIFY(banner->rotate_timer()->remainingTime() > 5500);

        // Seven clicks from index 2 pass the ninth and last tip and wrap round to 0.
        for (int i = 2; i < 9; ++i)
            banner->next_button()->click();
        QCOMPARE(banner->index(), 0);
        banner->next_button()->click();
        banner->next_button()->click();
        QCOMPARE(banner->icon()->category(), QString("getting_started"));
        // Five more clicks go from index 2 to 7, where the category changes.
        for (int i = 2; i < 7; ++i)
            banner->next_button()->click();
        QCOMPARE(banner->icon()->category(), QString("sync_search"));
    }

    void dismissing_walks_down_to_nothing() {
        Host host;
        QVERIFY(host.settled);
        TipBanner* banner = host.banner;
        for (int i = 0; i < 8; ++i)
            banner->next_button()->click();
        QCOMPARE(banner->index(), 8);
        // The last listed tip goes: the first is shown again.
        banner->dismiss_button()->click();
        QCOMPARE(banner->listed_tips().size(), 8);
        QCOMPARE(banner->index(), 0);
        QCOMPARE(banner->title_label()->text(), tips::TIPS[0].title);
        // A middle one goes: the one after it takes its place.
        banner->next_button()->click();
        banner->dismiss_button()->click();
        // The index stays at 1 and the list closes up, so the third tip of the catalogue moves
        // into view.
        QCOMPARE(banner->title_label()->text(), tips::TIPS[2].title);
        while (banner->listed_tips().size() > 1)
            banner->dismiss_button()->click();
        QVERIFY(banner->isVisible());
        // A single tip has nothing to rotate to, so both the button and the timer are off.
        QVERIFY(!banner->next_button()->isVisible());
        QVERIFY(!banner->rotate_timer()->isActive());
        banner->dismiss_button()->click();
        QVERIFY(banner->isHidden());
        QVERIFY(!banner->rotate_timer()->isActive());
        // Without a session the dismissals wait in the outbox, and stay dismissed meanwhile.
        banner->refresh();
        QVERIFY(settle_data());
        QCOMPARE(banner->listed_tips().size(), 0);
    }

    void clicks_on_buttons_do_not_open_the_dialog() {
        Host host;
        QVERIFY(host.settled);
        QVERIFY(!click_opens_dialog(host.banner->next_button()));
        QVERIFY(!click_opens_dialog(host.banner->dismiss_button()));
        QVERIFY(click_opens_dialog(host.banner->title_label()));
        // The banner reloaded after the dialog closed; the tip dismissed above stays away.
        QVERIFY(settle_data());
        // Next and dismiss had left the index at 1; the reload starts again from the first tip.
        QCOMPARE(host.banner->index(), 0);
        QCOMPARE(host.banner->listed_tips().size(), 8);
    }

    void icon_ticks_only_on_screen() {
        Host host;
        QVERIFY(host.settled);
        QTimer* tick = host.banner->icon()->tick_timer();
        QVERIFY(tick->isActive());
        host.window.hide();
        // Hiding and showing take effect within the call, so they are checked at once. Minimising
        // goes through the window system and needs the waiting checks below.
        QVERIFY(!tick->isActive());
        host.window.show();
        QVERIFY(tick->isActive());
        host.window.showMinimized();
        QTRY_VERIFY(!tick->isActive());
        host.window.showNormal();
        QTRY_VERIFY(tick->isActive());
        // The window stays on screen here: hiding the banner alone must also stop the icon.
        host.banner->hide();
        QVERIFY(!tick->isActive());
        const qreal phase = host.banner->icon()->phase();
        QTest::qWait(120);
        QCOMPARE(host.banner->icon()->phase(), phase);
    }

    void dialog_lists_every_tip_and_got_it_persists() {
        LocalbaseFixture fixture;
        QVERIFY2(fixture.ok(), qPrintable(fixture.error()));
        // Replaces the unreachable address that init has set.
        client::override_settings_for_tests(fixture.url(), fixture.anon_key());
        // What the earlier tests could not send goes with their store; this backend is there.
        data::service().close_account(true);
        QVERIFY(settle_data());
        const QString email =
            QString("banner-%1@example.com").arg(QDateTime::currentMSecsSinceEpoch());
        client::get_client().sign_up(email, "password-1", {{"name", "Tester"}});
        client::get_client().sign_in_with_password(email, "password-1");
        tips::dismiss_tip("build_roadmap");

        {
            TipsDialog dialog(tips::dismissed_tip_ids());
            QCOMPARE(dialog.headings(), (QStringList{"Getting Started", "Notifications & Reminders",
                                                     "Sync & Search"}));
            // A tip dismissed before the dialog was built gets no badge or button at all, whereas
            // one dismissed while it is open keeps both, hidden. That is why the pointer can still
            // be used after the click.
            QVERIFY(dialog.badge("build_roadmap") == nullptr);
            QVERIFY(dialog.got_it_button("build_roadmap") == nullptr);
            QLabel* badge = dialog.badge("sync_now");
            QVERIFY(badge != nullptr);
            dialog.show();
            QVERIFY(badge->isVisible());
            QTest::mouseClick(dialog.got_it_button("sync_now"), Qt::LeftButton);
            // The badge is checked once the dismissal has gone through the data thread.
            QVERIFY(settle_data());
            QVERIFY(!badge->isVisible());
            QVERIFY(!dialog.got_it_button("sync_now")->isVisible());
            QVERIFY(dialog.dismissed().contains("sync_now"));
        }
        // Read again from the service: both the direct dismissal and the one made by the button
        // have been kept.
        QCOMPARE(tips::dismissed_tip_ids(), (QSet<QString>{"build_roadmap", "sync_now"}));
        TipsDialog reopened(tips::dismissed_tip_ids());
        QVERIFY(reopened.badge("sync_now") == nullptr);

        Host host;
        QVERIFY(host.settled);
        QVERIFY(!ids_of(host.banner->listed_tips()).contains("sync_now"));
        // Nine tips less the two dismissed. The first of the catalogue is one of them, so the
        // banner opens with the second.
        QCOMPARE(host.banner->listed_tips().size(), 7);
        QCOMPARE(host.banner->title_label()->text(), tips::TIPS[1].title);
        host.banner->dismiss_button()->click();
        QVERIFY(settle_data());
        QVERIFY(tips::dismissed_tip_ids().contains("daily_time_budget"));
    }
};

QTEST_MAIN(TestTipBanner)
#include "test_tip_banner.moc"
