#include "db/client.h"
#include "db/query_string.h"
#include "errors.h"

#include <QTest>

#include <functional>

namespace {

using Build = std::function<void(client::QueryBuilder&)>;

constexpr char BASE[] = "http://127.0.0.1:5999";

} // namespace

Q_DECLARE_METATYPE(Build)

class TestClient : public QObject {
    Q_OBJECT

private slots:
    void builds_the_contract_requests_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<Build>("build");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("url");

        QTest::newRow("select, equality, ordering")
            << "topics"
            << Build([](client::QueryBuilder& q) { q.select().eq("user_id", "u-1").order("id"); })
            << QByteArray("GET")
            << QByteArray("/rest/v1/topics?select=*&user_id=eq.u-1&order=id.asc");
        QTest::newRow("greater than a +00:00 timestamp, one row")
            << "topics" << Build([](client::QueryBuilder& q) {
                   q.select("id").gt("updated_at", "2026-03-05T14:07:00+00:00").limit(1);
               })
            << QByteArray("GET")
            << QByteArray("/rest/v1/topics?select=id&updated_at=gt.2026-03-05T14%3A07%3A00%2B00%"
                          "3A00&limit=1");
        QTest::newRow("membership with a comma, quotes and a backslash")
            << "dismissed_tips" << Build([](client::QueryBuilder& q) {
                   q.select("tip_id").in_("tip_id", QStringList{"a,b", "say \"hi\"", "c\\d"});
               })
            << QByteArray("GET")
            << QByteArray("/rest/v1/dismissed_tips?select=tip_id&tip_id=in.(%22a%2Cb%22,%22say%"
                          "20%5C%22hi%5C%22%22,%22c%5C%5Cd%22)");
        QTest::newRow("membership of numbers, two orderings")
            << "roadmap_items" << Build([](client::QueryBuilder& q) {
                   q.select().in_("topic_id", QList<qint64>{3, 12}).order("item_order").order("id");
               })
            << QByteArray("GET")
            << QByteArray("/rest/v1/roadmap_items?select=*&topic_id=in.(%223%22,%2212%22)&order="
                          "item_order.asc,id.asc");
        QTest::newRow("empty membership") << "roadmap_items" << Build([](client::QueryBuilder& q) {
            q.select().in_("topic_id", QList<qint64>{});
        }) << QByteArray("GET") << QByteArray("/rest/v1/roadmap_items?select=*&topic_id=in.()");
        QTest::newRow("non-ASCII and reserved characters in a value")
            << "topics" << Build([](client::QueryBuilder& q) {
                   q.select("id").eq("name", "Data Structures & Algorithms é?#=");
               })
            << QByteArray("GET")
            << QByteArray("/rest/v1/topics?select=id&name=eq.Data%20Structures%20%26%20Algorithms"
                          "%20%C3%A9%3F%23%3D");
        QTest::newRow("insert") << "topics" << Build([](client::QueryBuilder& q) {
            q.insert({{"name", "x"}});
        }) << QByteArray("POST") << QByteArray("/rest/v1/topics");
        QTest::newRow("update by id") << "roadmap_items" << Build([](client::QueryBuilder& q) {
            q.update({{"is_done", true}}).eq("id", 5);
        }) << QByteArray("PATCH") << QByteArray("/rest/v1/roadmap_items?id=eq.5");
        QTest::newRow("upsert on a pair of columns")
            << "dismissed_tips" << Build([](client::QueryBuilder& q) {
                   q.upsert({{"tip_id", "t"}}, "user_id,tip_id");
               })
            << QByteArray("POST")
            << QByteArray("/rest/v1/dismissed_tips?on_conflict=user_id,tip_id");
        QTest::newRow("delete by foreign key")
            << "daily_schedules"
            << Build([](client::QueryBuilder& q) { q.delete_().eq("topic_id", 7); })
            << QByteArray("DELETE") << QByteArray("/rest/v1/daily_schedules?topic_id=eq.7");
    }

    void builds_the_contract_requests() {
        QFETCH(QString, table);
        QFETCH(Build, build);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, url);
        // A trailing slash on the configured address must not double the separator.
        client::Client client(QString::fromLatin1(BASE) + "/", "key");
        client::QueryBuilder query = client.table(table);
        build(query);
        QCOMPARE(query.method(), method);
        QCOMPARE(query.url(), QByteArray(BASE) + url);
        QCOMPARE(client.request_count(), 0);
    }

    void write_bodies_carry_only_the_given_columns() {
        client::Client client(BASE, "key");
        client::QueryBuilder query = client.table("topics");
        query.update({{"name", "Graphs"}, {"category", nullptr}}).eq("id", 1);
        QVERIFY(nlohmann::json::parse(query.body().toStdString()) ==
                nlohmann::json({{"name", "Graphs"}, {"category", nullptr}}));
    }

    void in_list_quotes_each_element() {
        // Decoded, the list reads as the contract spells it.
        QCOMPARE(QByteArray::fromPercentEncoding(query_string::in_list({"a,b", "x\"y", "p\\q"})),
                 QByteArray(R"(in.("a,b","x\"y","p\\q"))"));
        QCOMPARE(query_string::in_list({}), QByteArray("in.()"));
        QCOMPARE(query_string::percent_encode("a+b c"), QByteArray("a%2Bb%20c"));
    }

    void missing_configuration_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        QTest::newRow("no url") << ""
                                << "key"
                                << "SUPABASE_URL not set";
        QTest::newRow("no key") << BASE << ""
                                << "SUPABASE_KEY not set";
        QTest::newRow("neither: the url is named first") << ""
                                                         << ""
                                                         << "SUPABASE_URL not set";
        QTest::newRow("blank url") << "  "
                                   << "key"
                                   << "SUPABASE_URL not set";
    }

    void missing_configuration() {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QFETCH(QString, message);
        try {
            client::Client client(url, key);
            QFAIL("no error");
        } catch (const ConfigError& error) {
            QCOMPARE(error.message(), message);
        }
        // The process's client is not remembered as failed: the next call tries again.
        client::override_settings_for_tests(url, key);
        QVERIFY_THROWS_EXCEPTION(ConfigError, client::get_client());
        client::override_settings_for_tests(BASE, "key");
        QCOMPARE(client::get_client().base_url(), QString::fromLatin1(BASE));
        client::reset_for_tests();
    }

    void unreachable_backend_is_a_network_error_without_secrets() {
        const QString key = "secret-client-key-123";
        // Port 1 on loopback: nothing listens, the connection is refused at once.
        client::Client client("http://127.0.0.1:1", key);
        try {
            client.table("topics").select().execute();
            QFAIL("no error");
        } catch (const NetworkError& error) {
            QVERIFY(!error.message().isEmpty());
            QVERIFY(!error.message().contains(key));
        }
        QVERIFY_THROWS_EXCEPTION(NetworkError, client.sign_in_with_password("a@b.c", "pw"));
        QVERIFY(!client.get_session());
        QCOMPARE(client.request_count(), 2);
    }
};

QTEST_GUILESS_MAIN(TestClient)
#include "test_client.moc"
