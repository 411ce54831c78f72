/*
 * Checks the tip catalogue and the calls that remember dismissed tips, from plain data up to a
 * running backend. The first three tests compare the built-in lists and their grouping by category
 * and start no server. The last three point the shared client at an address of their own before
 * calling the wrappers: a port whose server is gone, a backend with no session, and a backend with
 * a signed-in user. The client's settings are process-wide, so cleanup() resets them after each
 * test.
 */
#include "db/client.h"
#include "services/tips.h"

#include "support/fake_http_server.h"
#include "support/localbase_fixture.h"

#include <QDateTime>
#include <QTest>

using tips::Tip;

namespace {

// Keeps the list's order, so comparing the result checks order as well as membership.
QStringList ids_of(const QList<Tip>& list) {
    QStringList out;
    for (const Tip& tip : list)
        out.append(tip.id);
    return out;
}

} // namespace

class TestTips : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { client::reset_for_tests(); }

    void catalogue_texts() {
        // Comes before the indexed reads because a failed QCOMPARE returns from the function,
        // which keeps TIPS[6] in range.
        QCOMPARE(tips::TIPS.size(), 9);
        QCOMPARE(ids_of(tips::TIPS),
                 (QStringList{"build_roadmap", "daily_time_budget", "track_progress",
                              "comprehension_tasks", "repeat_until_ack", "reminder_date_range",
                              "search_everywhere", "sync_now", "export_progress"}));
        const Tip& track = tips::TIPS[2];
        QCOMPARE(track.title, QString("Track your progress"));
        // The dash is spelled as its three UTF-8 bytes, so the expectation doesn't depend on the
        // source encoding the compiler assumes.
        QCOMPARE(track.body, QString::fromUtf8("Mark items as read to fill in the topic's progress "
                                               "bar \xE2\x80\x94 it updates automatically as you "
                                               "go."));
        QCOMPARE(tips::TIPS[3].body,
                 QString::fromUtf8("Some items include a quick comprehension task \xE2\x80\x94 "
                                   "answer it before marking the item done to make sure it "
                                   "stuck."));
        QCOMPARE(tips::TIPS[4].body,
                 QString::fromUtf8("A notification keeps firing until you open the item and mark "
                                   "it read \xE2\x80\x94 it won't just fade away."));
        QCOMPARE(tips::TIPS[6].body,
                 QString("Press Ctrl+K (Cmd+K on macOS) to open Spotlight search and jump "
                         "straight to any topic or item."));
        for (const Tip& tip : tips::TIPS) {
            QVERIFY(!tip.title.isEmpty() && !tip.body.isEmpty());
            QVERIFY2(!tip.body.contains(QChar(0x2019)), qPrintable(tip.id)); // plain apostrophes
        }
        QCOMPARE(tips::TIP_CATEGORIES.size(), 3);
        QCOMPARE(tips::TIP_CATEGORIES[1].heading, QString("Notifications & Reminders"));
    }

    void grouping() {
        // Without an argument the built-in catalogue is grouped: 4 + 2 + 3 tips below account for
        // all 9.
        const tips::TipsByCategory groups = tips::tips_by_category();
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups[0].first, QString("getting_started"));
        QCOMPARE(groups[1].first, QString("notifications"));
        QCOMPARE(groups[2].first, QString("sync_search"));
        QCOMPARE(ids_of(groups[0].second), (QStringList{"build_roadmap", "daily_time_budget",
                                                        "track_progress", "comprehension_tasks"}));
        QCOMPARE(ids_of(groups[1].second),
                 (QStringList{"repeat_until_ack", "reminder_date_range"}));
        QCOMPARE(ids_of(groups[2].second),
                 (QStringList{"search_everywhere", "sync_now", "export_progress"}));
    }

    void grouping_keeps_empty_and_appends_unknown_categories() {
        // The second field is the category. Neither "zeta" nor "alpha" is a built-in one, and
        // "zeta" occurs twice to show that "d" joins the group "a" opened.
        const QList<Tip> catalogue{{"a", "zeta", "A", "a"},
                                   {"b", "sync_search", "B", "b"},
                                   {"c", "alpha", "C", "c"},
                                   {"d", "zeta", "D", "d"}};
        const tips::TipsByCategory groups = tips::tips_by_category(catalogue);
        QStringList slugs;
        for (const auto& group : groups)
            slugs.append(group.first);
        // Unknown categories follow the three known ones in order of first appearance, not
        // alphabetically.
        QCOMPARE(slugs,
                 (QStringList{"getting_started", "notifications", "sync_search", "zeta", "alpha"}));
        QVERIFY(groups[0].second.isEmpty());
        QCOMPARE(ids_of(groups[2].second), QStringList{"b"});
        QCOMPARE(ids_of(groups[3].second), (QStringList{"a", "d"}));
    }

    void wrappers_without_a_network() {
        // The server lives just long enough to supply a port number; its scope ends before the
        // client is pointed there.
        int closed_port = 0;
        {
            FakeHttpServer gone;
            closed_port = gone.port();
        }
        client::override_settings_for_tests(QString("http://127.0.0.1:%1").arg(closed_port),
                                            "anon-key");
        // An exception leaving either wrapper would fail the test, so a read has to fall back to
        // the empty set and a dismissal has to return quietly.
        QCOMPARE(tips::dismissed_tip_ids(), QSet<QString>());
        tips::dismiss_tip("build_roadmap");
    }

    void wrappers_signed_out() {
        LocalbaseFixture fixture;
        QVERIFY2(fixture.ok(), qPrintable(fixture.error()));
        client::override_settings_for_tests(fixture.url(), fixture.anon_key());
        QCOMPARE(tips::dismissed_tip_ids(), QSet<QString>());
        tips::dismiss_tip("build_roadmap");
        // Counted in SQL because the wrapper's empty set alone would not show whether a row was
        // written.
        QCOMPARE(fixture.sql("select count(*) as n from dismissed_tips").at(0).at("n").get<int>(),
                 0);
    }

    void dismissing_twice_keeps_one_record() {
        LocalbaseFixture fixture;
        QVERIFY2(fixture.ok(), qPrintable(fixture.error()));
        client::override_settings_for_tests(fixture.url(), fixture.anon_key());
        const QString email =
            QString("tips-%1@example.com").arg(QDateTime::currentMSecsSinceEpoch());
        client::get_client().sign_up(email, "password-1", {{"name", "Tester"}});
        client::get_client().sign_in_with_password(email, "password-1");

        QCOMPARE(tips::dismissed_tip_ids(), QSet<QString>());
        tips::dismiss_tip("sync_now");
        tips::dismiss_tip("sync_now");
        tips::dismiss_tip("export_progress");
        QCOMPARE(tips::dismissed_tip_ids(), (QSet<QString>{"sync_now", "export_progress"}));
        // The set above would hide a duplicate, so the rows for the tip dismissed twice are
        // counted directly.
        QCOMPARE(
            fixture.sql("select count(*) as n from dismissed_tips where tip_id = $1", {"sync_now"})
                .at(0)
                .at("n")
                .get<int>(),
            1);
    }
};

QTEST_GUILESS_MAIN(TestTips)
#include "test_tips.moc"
