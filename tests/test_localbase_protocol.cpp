// The table API of localbase against the wire contract: filters, ordering, projections,
// statuses and bodies of writes, and the error statuses and codes.
#include "support/localbase_fixture.h"
#include "support/localbase_http.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

using nlohmann::json;

// Sends HTTP requests as a signed-up user and compares status, JSON and headers with fixed
// expectations; where a reply cannot show what was stored, rows are counted through the fixture's
// SQL. initTestCase makes the fixture, the client, the user and one topic, and the slots share
// them together with the database, so rows left by one slot are still there for the next. Qt Test
// runs slots in declaration order, and a few checks, such as counts over a whole table, depend on
// that order. Several slots therefore make a topic of their own and filter by its id. A slot
// ending in _data supplies the rows for the slot of the same name without that ending.
class TestLocalbaseProtocol : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalbaseFixture> m_fixture;
    // Built from *m_fixture and declared after it, so it is destroyed first.
    std::unique_ptr<LocalbaseHttp> m_http;
    std::string m_uid;
    std::string m_token;
    // A topic of the shared user, the parent for items and schedules in slots that do not need a
    // topic to themselves.
    long long m_topic = 0;

    // Inserts one row that a test needs as its starting point and returns it as stored, with its
    // generated id. Any status but 201 throws, because QVERIFY only returns from the function it
    // stands in and cannot be used in one that returns a value. The reply to an insert is an array
    // even for a single object, hence at(0).
    json post(const std::string& table, const json& row) {
        const HttpReply reply = m_http->write("POST", "/rest/v1/" + table, m_token, row);
        if (reply.status != 201)
            throw std::runtime_error("insert into " + table + " failed: " + reply.text);
        return reply.json.at(0);
    }

    // Keeps the order of the reply, which is what the ordering checks compare. The rows must carry
    // an integer id, so the request has to select that column.
    std::vector<long long> ids(const HttpReply& reply) {
        std::vector<long long> out;
        for (const auto& row : reply.json)
            out.push_back(row["id"]);
        return out;
    }

private slots:
    // Runs once before the other slots. The fixture is checked before the client is built from it,
    // and the user must exist before the topic that carries its id.
    void initTestCase() {
        m_fixture = std::make_unique<LocalbaseFixture>();
        QVERIFY2(m_fixture->ok(), qPrintable(m_fixture->error()));
        m_http = std::make_unique<LocalbaseHttp>(*m_fixture);
        const json session = m_http->sign_up("proto@example.com");
        m_uid = session["user"]["id"];
        m_token = session["access_token"];
        m_topic = post("topics", {{"user_id", m_uid}, {"name", "Main"}})["id"];
    }

    void insert_returns_the_stored_row_with_defaults() {
        // Only the parent and the title are sent, so the values checked below come from the column
        // defaults.
        const HttpReply reply = m_http->write("POST", "/rest/v1/roadmap_items", m_token,
                                              {{"topic_id", m_topic}, {"title", "Defaults"}});
        QCOMPARE(reply.status, 201);
        QVERIFY(reply.json.is_array());
        JSON_COMPARE(reply.json.size(), 1u);
        const json& row = reply.json[0];
        QVERIFY(row["id"].is_number_integer());
        JSON_COMPARE(row["body"], "");
        JSON_COMPARE(row["item_order"], 0);
        JSON_COMPARE(row["estimated_minutes"], 30);
        JSON_COMPARE(row["is_done"], false);
        // Timestamps in UTC, ISO 8601 with "T" and "+00:00".
        const QRegularExpression moment(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,6})?\+00:00$)");
        // The fraction is optional and has one to six digits: 2026-03-01T09:00:00+00:00 and
        // 2026-03-01T09:00:00.25+00:00 both match, while a trailing Z or a space in place of the T
        // does not.
        QVERIFY2(moment.match(QString::fromStdString(row["created_at"])).hasMatch(),
                 row["created_at"].dump().c_str());
        // Both child rows hang on the item just inserted, so its generated id has to be usable as
        // a parent key.
        const json progress = post("progress", {{"item_id", row["id"]}});
        QVERIFY(moment.match(QString::fromStdString(progress["date_read"])).hasMatch());
        const json task = post("comprehension_tasks", {{"item_id", row["id"]}, {"body", "Q"}});
        JSON_COMPARE(task["task_type"], "comprehension");
    }

    void timestamp_filters_keep_their_offset() {
        const json topic = post("topics", {{"user_id", m_uid}, {"name", "Timed"}});
        const std::string since = topic["updated_at"];
        // The id filter keeps the answer to this one topic, so it holds one row or none whatever
        // other slots have stored. The moment has to be encoded, since a bare plus sign in a query
        // string is commonly read as a space and the offset would be lost.
        const auto changed_after = [&](const std::string& moment) {
            return m_http->get("/rest/v1/topics?select=id&id=eq." + topic["id"].dump() +
                                   "&updated_at=gt." + url_encode(moment) + "&limit=1",
                               m_token);
        };
        // gt is strict, so the row is not later than its own updated_at. This also needs the text
        // to carry the full stored precision: had digits been cut off, the stored moment would be
        // later than since and the row would appear.
        JSON_COMPARE(changed_after(since).json.size(), 0u);
        JSON_COMPARE(changed_after("2020-01-01T00:00:00+00:00").json.size(), 1u);
        // +01:00 is an hour earlier in UTC, so the same wall-clock text is later than since.
        std::string earlier = since;
        // The last six characters are the offset. With since at 12:00:00+00:00 the text becomes
        // 12:00:00+01:00, which is 11:00 in UTC, so the row counts as changed after it. If the
        // offset were ignored, the two moments would be equal and the filter would find nothing.
        earlier.replace(earlier.size() - 6, 6, "+01:00");
        JSON_COMPARE(changed_after(earlier).json.size(), 1u);
        // An update moves updated_at, whatever the client sends.
        QTest::qWait(5);
        // The moment sent lies in 2000, before since; if it were stored as sent, the last check
        // would find no row. The short wait above lets the clock move on, so that the new
        // updated_at is strictly later than since.
        const HttpReply updated =
            m_http->write("PATCH", "/rest/v1/topics?id=eq." + topic["id"].dump(), m_token,
                          {{"name", "Timed again"}, {"updated_at", "2000-01-01T00:00:00+00:00"}});
        QCOMPARE(updated.status, 200);
        JSON_COMPARE(changed_after(since).json.size(), 1u);
    }

    void in_lists_take_quoted_values() {
        // These names hold the characters that have a meaning inside an in list: the comma, the
        // double quote, the backslash and the parentheses. The category sets the rows apart from
        // the topics of other slots.
        const std::vector<std::string> names = {"a,b", "say \"hi\"", "back\\slash", "plain",
                                                "(paren)"};
        for (const auto& name : names)
            post("topics", {{"user_id", m_uid}, {"name", name}, {"category", "quoting"}});
        std::string list;
        // Index 3, the plain name, is left out, so the reply also shows that the list really
        // filters.
        for (const auto& name : {names[0], names[1], names[2], names[4]}) {
            std::string quoted = "\"";
            for (const char c : name) {
                // Inside quotes a backslash escapes a quote or another backslash. The name
                // back\slash goes out as "back\\slash", and the quotes around hi each get a
                // backslash, so they do not end the value early.
                if (c == '\\' || c == '"')
                    quoted += '\\';
                quoted += c;
            }
            list += (list.empty() ? "" : ",") + quoted + "\"";
        }
        // The list is encoded as a whole, parentheses included. Ordering by id returns the rows in
        // the order they were inserted, which the fixed array below relies on.
        const HttpReply reply =
            m_http->get("/rest/v1/topics?select=name&category=eq.quoting&name=in." +
                            url_encode("(" + list + ")") + "&order=id.asc",
                        m_token);
        QCOMPARE(reply.status, 200);
        JSON_COMPARE(reply.json, json({{{"name", "a,b"}},
                                       {{"name", "say \"hi\""}},
                                       {{"name", "back\\slash"}},
                                       {{"name", "(paren)"}}}));
        // An empty list is valid and matches no row; it is neither a syntax error nor a filter
        // left out.
        const HttpReply empty = m_http->get("/rest/v1/topics?select=id&id=in.()", m_token);
        QCOMPARE(empty.status, 200);
        JSON_COMPARE(empty.json, json::array());
        // Values without special characters need no quotes, and one that matches no row is simply
        // not found.
        const HttpReply unquoted = m_http->get(
            "/rest/v1/topics?select=name&category=eq.quoting&name=in.(plain,nothing)", m_token);
        JSON_COMPARE(unquoted.json, json({{{"name", "plain"}}}));
    }

    void ordering_by_two_columns_and_limit() {
        const json topic = post("topics", {{"user_id", m_uid}, {"name", "Ordered"}});
        std::vector<long long> made;
        // Ids rise with each insert while item_order alternates, so made[0] and made[2] have order
        // 1, made[1] and made[3] have order 0. Each order value occurs twice, which leaves the
        // second sort column to decide the ties.
        for (const int order : {1, 0, 1, 0})
            made.push_back(
                post("roadmap_items",
                     {{"topic_id", topic["id"]}, {"title", "x"}, {"item_order", order}})["id"]);
        const std::string base =
            "/rest/v1/roadmap_items?select=*&topic_id=eq." + topic["id"].dump();
        // Order 0 comes first with its ids rising, made[1] then made[3], followed by made[0] and
        // made[2] with order 1.
        JSON_COMPARE(ids(m_http->get(base + "&order=item_order.asc,id.asc", m_token)),
                     (std::vector<long long>{made[1], made[3], made[0], made[2]}));
        // Both columns descend, so this is the exact reverse. If the second direction were
        // ignored, made[0] would come before made[2].
        JSON_COMPARE(ids(m_http->get(base + "&order=item_order.desc,id.desc", m_token)),
                     (std::vector<long long>{made[2], made[0], made[3], made[1]}));
        JSON_COMPARE(ids(m_http->get(base + "&order=item_order.asc,id.asc&limit=2", m_token)),
                     (std::vector<long long>{made[1], made[3]}));
        // A limit of zero means no rows, not the absence of a limit.
        JSON_COMPARE(m_http->get(base + "&limit=0", m_token).json, json::array());
    }

    void projections_return_just_the_column() {
        post("dismissed_tips", {{"user_id", m_uid}, {"tip_id", "projection"}});
        const HttpReply tips =
            m_http->get("/rest/v1/dismissed_tips?select=tip_id&user_id=eq." + m_uid, m_token);
        QCOMPARE(tips.status, 200);
        // Comparing the whole array shows that no other column comes along. It also needs this to
        // be the user's only dismissed tip so far: upsert_inserts_then_merges adds another, so it
        // has to stay below this slot.
        JSON_COMPARE(tips.json, json({{{"tip_id", "projection"}}}));
        const HttpReply topics =
            m_http->get("/rest/v1/topics?select=id&id=eq." + std::to_string(m_topic), m_token);
        JSON_COMPARE(topics.json, json({{{"id", m_topic}}}));
    }

    void update_and_delete_return_affected_rows() {
        const json item = post("roadmap_items", {{"topic_id", m_topic}, {"title", "Edit me"}});
        // The same target serves the update and all three deletes, so the later deletes meet a row
        // that is already gone.
        const std::string where = "/rest/v1/roadmap_items?id=eq." + item["id"].dump();
        HttpReply reply = m_http->write("PATCH", where, m_token, {{"is_done", true}});
        QCOMPARE(reply.status, 200);
        JSON_COMPARE(reply.json.size(), 1u);
        JSON_COMPARE(reply.json[0]["is_done"], true);
        JSON_COMPARE(reply.json[0]["title"], "Edit me");
        // A filter that matches nothing is no error: the answer is 200 with an empty array, not
        // 404.
        reply = m_http->write("PATCH", "/rest/v1/roadmap_items?id=eq.999999999", m_token,
                              {{"is_done", true}});
        QCOMPARE(reply.status, 200);
        JSON_COMPARE(reply.json, json::array());
        reply = m_http->write("DELETE", where, m_token);
        QCOMPARE(reply.status, 200);
        JSON_COMPARE(reply.json.size(), 1u);
        // A delete returns the row as it was, so the client still learns the id of what it
        // removed.
        JSON_COMPARE(reply.json[0]["id"], item["id"]);
        JSON_COMPARE(m_http->write("DELETE", where, m_token).json, json::array());
        // Without return=representation a write answers with no body.
        reply = m_http->write("DELETE", where, m_token, nullptr, "return=minimal");
        // The row was deleted above, so this request matches nothing and still gets 204.
        QCOMPARE(reply.status, 204);
    }

    void upsert_inserts_then_merges() {
        const std::string path = "/rest/v1/reminder_settings?on_conflict=user_id";
        const std::string prefer = "return=representation,resolution=merge-duplicates";
        // The status tells the two outcomes apart: 201 when the row is new, 200 when it is merged
        // into an existing one.
        HttpReply reply = m_http->write(
            "POST", path, m_token,
            {{"user_id", m_uid}, {"enabled", true}, {"count", 3}, {"start_date", "2026-03-01"}},
            prefer);
        QCOMPARE(reply.status, 201);
        JSON_COMPARE(reply.json.size(), 1u);
        const json first = reply.json[0];
        JSON_COMPARE(first["start_date"], "2026-03-01");
        JSON_COMPARE(first["start_time"], "09:00");
        // Only the conflict key and count are sent. The merge must change the columns present in
        // the body and no others, or this save would reset enabled and start_date.
        reply = m_http->write("POST", path, m_token, {{"user_id", m_uid}, {"count", 5}}, prefer);
        QCOMPARE(reply.status, 200);
        JSON_COMPARE(reply.json.size(), 1u);
        // The same id shows that the stored row was updated, not deleted and inserted again.
        JSON_COMPARE(reply.json[0]["id"], first["id"]);
        JSON_COMPARE(reply.json[0]["count"], 5);
        JSON_COMPARE(reply.json[0]["enabled"], true); // not sent: kept
        JSON_COMPARE(reply.json[0]["start_date"], "2026-03-01");
        // Sending null clears.
        reply = m_http->write("POST", path, m_token, {{"user_id", m_uid}, {"start_date", nullptr}},
                              prefer);
        // A key sent as null differs from a key left out: the request before this one omitted
        // start_date and the value stayed.
        JSON_COMPARE(reply.json[0]["start_date"], nullptr);
        // This counts the whole table, not one user's rows, so slots that store settings for other
        // users, such as empty_objects_are_rows_of_defaults, must come after this one.
        JSON_COMPARE(m_fixture->sql("select count(*) as n from reminder_settings")[0]["n"], 1);

        // One schedule per topic: a second save merges into the first.
        const std::string schedules = "/rest/v1/daily_schedules?on_conflict=topic_id";
        reply = m_http->write(
            "POST", schedules, m_token,
            {{"topic_id", m_topic}, {"minutes_per_day", 20}, {"notify_time", "08:30"}}, prefer);
        QCOMPARE(reply.status, 201);
        reply = m_http->write("POST", schedules, m_token,
                              {{"topic_id", m_topic}, {"minutes_per_day", 40}}, prefer);
        QCOMPARE(reply.status, 200);
        // The second save did not send notify_time, so the value from the first one has to
        // survive.
        JSON_COMPARE(reply.json[0]["notify_time"], "08:30");
        JSON_COMPARE(m_fixture->sql("select count(*) as n from daily_schedules")[0]["n"], 1);

        // Dismissing a tip twice leaves one row.
        const std::string tips = "/rest/v1/dismissed_tips?on_conflict=user_id,tip_id";
        // The conflict key here is the pair of columns. The second request carries nothing besides
        // that pair, so there is no other column to change, and it still has to answer 200 and not
        // a conflict.
        QCOMPARE(
            m_http->write("POST", tips, m_token, {{"user_id", m_uid}, {"tip_id", "twice"}}, prefer)
                .status,
            201);
        QCOMPARE(
            m_http->write("POST", tips, m_token, {{"user_id", m_uid}, {"tip_id", "twice"}}, prefer)
                .status,
            200);
        JSON_COMPARE(m_fixture->sql(
                         "select count(*) as n from dismissed_tips where tip_id = 'twice'")[0]["n"],
                     1);
    }

    // Each method reaches exactly the operation it names: HEAD reads (the hosted service's
    // clients send it for a row count), anything else is refused and writes nothing.
    void methods_do_only_what_they_name_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("status");
        QTest::newRow("HEAD") << "HEAD" << 200;
        QTest::newRow("PUT") << "PUT" << 405;
        QTest::newRow("OPTIONS") << "OPTIONS" << 405;
        QTest::newRow("TRACE") << "TRACE" << 400;
        QTest::newRow("unknown") << "PURGE" << 400;
    }

    void methods_do_only_what_they_name() {
        QFETCH(QString, method);
        QFETCH(int, status);
        const json topic = post("topics", {{"user_id", m_uid}, {"name", "Methods"}});
        for (const char* title : {"one", "two"})
            post("roadmap_items", {{"topic_id", topic["id"]}, {"title", title}});
        const std::string target = "/rest/v1/roadmap_items?topic_id=eq." + topic["id"].dump();
        // The same body goes out with every method. If one of them were handled as an update, both
        // titles would become changed.
        const HttpReply reply =
            m_http->send(method.toStdString(), target, m_token, R"({"title":"changed"})",
                         {{"Prefer", "return=representation"}});
        QCOMPARE(reply.status, status);
        if (method == "HEAD")
            QVERIFY(reply.text.empty());
        // Counted in the database, not through the API under test. The number drops below 2 if a
        // row is renamed and also if one is deleted.
        const json rows = m_fixture->sql(
            "select count(*) filter (where title <> 'changed') as kept from roadmap_items "
            "where topic_id = $1",
            {QString::number(topic["id"].get<long long>())});
        JSON_COMPARE(rows[0]["kept"], 2);
    }

    // `.single()` of the official clients asks for one object: one row gives it, any other
    // number of rows answers 406 and a write asked for that way is undone, whether or not it
    // asks for the row back.
    void object_requests_take_exactly_one_row_data() {
        QTest::addColumn<QString>("method");
        // Names the filter the test builds: one item by its id, both items of the topic, or an id
        // that matches nothing.
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("prefer");
        QTest::addColumn<int>("status");
        const QString representation = "return=representation";
        QTest::newRow("read one") << "GET"
                                  << "one" << representation << 200;
        QTest::newRow("read two") << "GET"
                                  << "two" << representation << 406;
        QTest::newRow("read none") << "GET"
                                   << "none" << representation << 406;
        QTest::newRow("update one") << "PATCH"
                                    << "one" << representation << 200;
        QTest::newRow("update two") << "PATCH"
                                    << "two" << representation << 406;
        QTest::newRow("delete two") << "DELETE"
                                    << "two" << representation << 406;
        QTest::newRow("delete one") << "DELETE"
                                    << "one" << representation << 200;
        QTest::newRow("update one, nothing back") << "PATCH"
                                                  << "one"
                                                  << "return=minimal" << 204;
        // With return=minimal no rows come back, so the 406 has to rest on the number of rows the
        // write touched, not on the size of a reply.
        QTest::newRow("update two, nothing back") << "PATCH"
                                                  << "two"
                                                  << "return=minimal" << 406;
        QTest::newRow("update none, nothing back") << "PATCH"
                                                   << "none"
                                                   << "return=minimal" << 406;
        QTest::newRow("delete two, nothing back") << "DELETE"
                                                  << "two"
                                                  << "return=minimal" << 406;
    }

    void object_requests_take_exactly_one_row() {
        QFETCH(QString, method);
        QFETCH(QString, rows);
        QFETCH(QString, prefer);
        QFETCH(int, status);
        const json topic = post("topics", {{"user_id", m_uid}, {"name", "Single"}});
        const json first = post("roadmap_items", {{"topic_id", topic["id"]}, {"title", "a"}});
        post("roadmap_items", {{"topic_id", topic["id"]}, {"title", "b"}});
        // Both items belong to the new topic, so filtering by topic_id matches exactly two rows.
        const std::string filter = rows == "one"   ? "id=eq." + first["id"].dump()
                                   : rows == "two" ? "topic_id=eq." + topic["id"].dump()
                                                   : std::string("id=eq.0");
        const HttpReply reply = m_http->send(
            method.toStdString(), "/rest/v1/roadmap_items?" + filter, m_token,
            method == "PATCH" ? R"({"title":"changed"})" : "",
            {{"Accept", "application/vnd.pgrst.object+json"}, {"Prefer", prefer.toStdString()}});
        QCOMPARE(reply.status, status);
        // A 200 must carry the bare object, not an array of one. A 204 enters neither branch, as
        // there is no body to look at.
        if (status == 200) {
            QVERIFY2(reply.json.is_object(), reply.text.c_str());
            JSON_COMPARE(reply.json["id"], first["id"]);
        } else if (status == 406) {
            JSON_COMPARE(reply.json["code"], "PGRST116");
            JSON_COMPARE(reply.json["message"], "Cannot coerce the result to a single JSON object");
            // Shows that the write was undone: had the update of two rows been kept, none would
            // count here, and the same goes for a delete of two.
            const json kept = m_fixture->sql(
                "select count(*) filter (where title <> 'changed') as n from roadmap_items "
                "where topic_id = $1",
                {QString::number(topic["id"].get<long long>())});
            JSON_COMPARE(kept[0]["n"], 2);
        }
    }

    void exact_counts_come_in_content_range() {
        const json topic = post("topics", {{"user_id", m_uid}, {"name", "Counted"}});
        for (const char* title : {"a", "b", "c"})
            post("roadmap_items", {{"topic_id", topic["id"]}, {"title", title}});
        const std::string items = "/rest/v1/roadmap_items?topic_id=eq." + topic["id"].dump();
        // Positions start at zero and the end is included. Skipping one of three rows and taking
        // two gives positions 1 and 2, hence 1-2/3; the total after the slash is counted without
        // limit and offset.
        HttpReply reply = m_http->send("GET", items + "&limit=2&offset=1", m_token, {},
                                       {{"Prefer", "count=exact"}});
        QCOMPARE(reply.status, 200);
        JSON_COMPARE(reply.json.size(), 2u);
        JSON_COMPARE(reply.header("content-range"), "1-2/3");
        // The official client's `head: true`: the count without the rows.
        reply = m_http->send("HEAD", items, m_token, {}, {{"Prefer", "count=exact"}});
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.text.empty());
        JSON_COMPARE(reply.header("content-range"), "0-2/3");
        reply =
            m_http->send("GET", items + "&title=eq.none", m_token, {}, {{"Prefer", "count=exact"}});
        // With no rows there is no first or last position, so a star stands in the place of the
        // range, and the total is 0.
        JSON_COMPARE(reply.header("content-range"), "*/0");
        // Without count=exact the range is still given, but the total is a star.
        JSON_COMPARE(m_http->get(items, m_token).header("content-range"), "0-2/*");
    }

    void bulk_inserts_take_an_array() {
        const json topic = post("topics", {{"user_id", m_uid}, {"name", "Bulk"}});
        const json rows = {{{"topic_id", topic["id"]}, {"title", "one"}, {"item_order", 0}},
                           {{"topic_id", topic["id"]}, {"title", "two"}, {"item_order", 1}}};
        // The reply lists the rows in the order of the array sent, so index 1 is the second
        // object. Columns that were not sent get their defaults, as in a single insert.
        HttpReply reply = m_http->write("POST", "/rest/v1/roadmap_items", m_token, rows);
        QCOMPARE(reply.status, 201);
        JSON_COMPARE(reply.json.size(), 2u);
        JSON_COMPARE(reply.json[1]["title"], "two");
        JSON_COMPARE(reply.json[1]["estimated_minutes"], 30);
        // `columns` names the keys taken; others are left out.
        reply = m_http->write("POST", "/rest/v1/roadmap_items?columns=topic_id,title", m_token,
                              {{{"topic_id", topic["id"]}, {"title", "three"}, {"extra", 1}},
                               {{"topic_id", topic["id"]}, {"title", "four"}}});
        QCOMPARE(reply.status, 201);
        JSON_COMPARE(reply.json.size(), 2u);
        // The official clients quote the names they list.
        reply = m_http->write("POST", "/rest/v1/roadmap_items?columns=%22topic_id%22,%22title%22",
                              m_token,
                              {{{"topic_id", topic["id"]}, {"title", "quoted"}, {"extra", 1}},
                               {{"topic_id", topic["id"]}, {"title", "quoted too"}}});
        QCOMPARE(reply.status, 201);
        JSON_COMPARE(reply.json.size(), 2u);
        // The second object has body where the first has title. Objects with different keys are
        // refused as a whole, so the valid first object is not stored either.
        reply = m_http->write("POST", "/rest/v1/roadmap_items", m_token,
                              {{{"topic_id", topic["id"]}, {"title", "five"}},
                               {{"topic_id", topic["id"]}, {"body", "no title"}}});
        QCOMPARE(reply.status, 400);
        JSON_COMPARE(reply.json["code"], "PGRST102");
        // An empty array is accepted as an insert of no rows.
        reply = m_http->write("POST", "/rest/v1/roadmap_items", m_token, json::array());
        QCOMPARE(reply.status, 201);
        JSON_COMPARE(reply.json, json::array());
        // Three accepted requests stored two rows each, which makes 6. The refused pair and the
        // empty array add nothing; had the row titled five been kept, the count would be 7.
        JSON_COMPARE(m_fixture->sql("select count(*) as n from roadmap_items where topic_id = $1",
                                    {QString::number(topic["id"].get<long long>())})[0]["n"],
                     6);
    }

    // Objects without keys are rows of defaults, as many as there are objects, or nothing at
    // all: two settings rows of one user collide, so neither is stored.
    void empty_objects_are_rows_of_defaults() {
        // A user of its own, because the shared user already has a settings row from
        // upsert_inserts_then_merges, and even a single empty object would collide with that.
        const json session = m_http->sign_up("defaults@example.com");
        const std::string token = session["access_token"];
        const std::string uid = session["user"]["id"];
        const HttpReply reply = m_http->write("POST", "/rest/v1/reminder_settings", token,
                                              json::array({json::object(), json::object()}));
        QCOMPARE(reply.status, 409);
        JSON_COMPARE(m_fixture->sql("select count(*) as n from reminder_settings where user_id = "
                                    "$1::uuid",
                                    {QString::fromStdString(uid)})[0]["n"],
                     0);
        // A single empty object is accepted, so the 409 above came from the collision between the
        // two rows and not from their being empty.
        QCOMPARE(
            m_http
                ->write("POST", "/rest/v1/reminder_settings", token, json::array({json::object()}))
                .status,
            201);
    }

    void errors_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        const QString items = "/rest/v1/roadmap_items";
        QTest::newRow("unknown table") << "GET"
                                       << "/rest/v1/lessons?select=*"
                                       << "" << 404 << "PGRST205";
        // The dot does not reach into another schema: the answer is the same as for a table that
        // does not exist.
        QTest::newRow("schema-qualified table") << "GET"
                                                << "/rest/v1/auth.users?select=*"
                                                << "" << 404 << "PGRST205";
        QTest::newRow("unknown filter column") << "GET" << items + "?colour=eq.1"
                                               << "" << 400 << "42703";
        QTest::newRow("unknown select column") << "GET" << items + "?select=id,colour"
                                               << "" << 400 << "42703";
        QTest::newRow("unknown order column") << "GET" << items + "?order=colour.asc"
                                              << "" << 400 << "42703";
        QTest::newRow("unknown body column")
            << "POST" << items << R"({"topic":1})" << 400 << "PGRST204";
        QTest::newRow("embedded resource") << "GET" << items + "?select=*,progress(id,read)"
                                           << "" << 400 << "PGRST200";
        QTest::newRow("unknown operator") << "GET" << items + "?id=like2.1"
                                          << "" << 400 << "PGRST100";
        QTest::newRow("filter without operator") << "GET" << items + "?id=5"
                                                 << "" << 400 << "PGRST100";
        QTest::newRow("bad order") << "GET" << items + "?order=id.sideways"
                                   << "" << 400 << "PGRST100";
        QTest::newRow("unclosed in list") << "GET" << items + "?id=in.(1,2"
                                          << "" << 400 << "PGRST100";
        // %22 is a double quote, so the closing parenthesis falls inside the quoted value and
        // neither the quote nor the list ends.
        QTest::newRow("unterminated quote") << "GET" << items + "?title=in.(%22a)"
                                            << "" << 400 << "PGRST100";
        QTest::newRow("bad limit") << "GET" << items + "?limit=ten"
                                   << "" << 400 << "PGRST100";
        QTest::newRow("malformed escape") << "GET" << items + "?title=eq.%zz"
                                          << "" << 400 << "PGRST100";
        // The filter itself is well formed and only the value does not fit the column, so the code
        // is PostgreSQL's own and not a PGRST one as in the syntax cases above.
        QTest::newRow("value not an integer") << "GET" << items + "?id=eq.abc"
                                              << "" << 400 << "22P02";
        QTest::newRow("value not a moment") << "GET" << items + "?updated_at=gt.yesterday-ish"
                                            << "" << 400 << "22007";
        QTest::newRow("body not json") << "POST" << items << "{\"title\":" << 400 << "PGRST102";
        QTest::newRow("body an array of numbers") << "POST" << items << "[1]" << 400 << "PGRST102";
        QTest::newRow("body a string") << "PATCH" << items + "?id=eq.1"
                                       << "\"x\"" << 400 << "PGRST102";
        QTest::newRow("missing required column") << "POST"
                                                 << "/rest/v1/topics"
                                                 << R"({"color":"#123456"})" << 400 << "23502";
        // The name is given here, so the missing-column case above cannot be what refuses the row.
        QTest::newRow("check violated") << "POST"
                                        << "/rest/v1/topics"
                                        << R"({"name":"x","color":"red"})" << 400 << "23514";
        QTest::newRow("wrong task type")
            << "POST"
            << "/rest/v1/comprehension_tasks"
            << R"({"item_id":1,"body":"x","task_type":"quiz"})" << 400 << "23514";
        // The body is valid; the request is refused because without a filter it would apply to the
        // whole table.
        QTest::newRow("update without filter")
            << "PATCH" << items << R"({"is_done":true})" << 400 << "21000";
        QTest::newRow("delete without filter") << "DELETE" << items << "" << 400 << "21000";
    }

    void errors() {
        QFETCH(QString, method);
        QFETCH(QString, target);
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        // The body goes out as raw text, since some cases are deliberately not valid JSON.
        const HttpReply reply =
            m_http->send(method.toStdString(), target.toStdString(), m_token, body.toStdString(),
                         {{"Prefer", "return=representation"}});
        QCOMPARE(reply.status, status);
        // This has to come before value(), which throws on anything but an object. With its
        // default, a missing code shows up as a failed comparison and not as an exception.
        QVERIFY2(reply.json.is_object(), reply.text.c_str());
        QCOMPARE(QString::fromStdString(reply.json.value("code", "")), code);
        QVERIFY(reply.json["message"].is_string());
        // Only the presence of details and hint is required; they may be null.
        QVERIFY(reply.json.contains("details"));
        QVERIFY(reply.json.contains("hint"));
    }

    // What a hosted project's database advisor would flag: functions whose search_path the
    // caller can change, and extensions kept in the public schema.
    void schema_passes_the_advisor_checks() {
        // proconfig holds the settings fixed on a function as name=value texts and is null when
        // there are none. unnest of null gives no rows, so a function without settings is listed
        // as well.
        const json mutable_path = m_fixture->sql(
            "select p.proname from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
            "where n.nspname = 'public' and not exists (select 1 from unnest(p.proconfig) c "
            "where c like 'search_path=%') order by 1");
        JSON_COMPARE(mutable_path, json::array());
        // Without a schema clause, CREATE EXTENSION uses the current default schema, which is
        // usually public, so an extension added that way would appear here.
        const json in_public = m_fixture->sql(
            "select e.extname from pg_extension e join pg_namespace n on n.oid = e.extnamespace "
            "where n.nspname = 'public'");
        JSON_COMPARE(in_public, json::array());
    }

    void conflicts_are_409() {
        const std::string uid = m_http->sign_up("conflict@example.com")["user"]["id"];
        const std::string token =
            m_http->sign_in("conflict@example.com", "secret-pw").json["access_token"];
        // The first insert must succeed, which also shows that signing up alone leaves no row with
        // this id in the users table.
        HttpReply reply = m_http->write("POST", "/rest/v1/users", token,
                                        {{"id", uid}, {"email", "conflict@example.com"}});
        QCOMPARE(reply.status, 201);
        // There is no on_conflict and no merge preference, so a repeated row is an error here and
        // not an update.
        reply = m_http->write("POST", "/rest/v1/users", token,
                              {{"id", uid}, {"email", "conflict@example.com"}});
        QCOMPARE(reply.status, 409);
        JSON_COMPARE(reply.json["code"], "23505");
        // A missing parent, with row security out of the way (service role).
        reply = m_http->write("POST", "/rest/v1/roadmap_items", m_http->service_key(),
                              {{"topic_id", 999999999}, {"title", "orphan"}});
        // A missing parent has the same status as a duplicate; the code tells them apart, 23503
        // here against 23505 above.
        QCOMPARE(reply.status, 409);
        JSON_COMPARE(reply.json["code"], "23503");
    }

    void oversized_bodies_are_refused() {
        // The text alone is 1024 * 1024 = 1048576 characters, and the keys and the title push the
        // body a little beyond 1 MiB. The row is otherwise an ordinary one, so its size is the
        // reason to refuse it.
        const std::string big =
            json{{"topic_id", m_topic}, {"title", "big"}, {"body", std::string(1024 * 1024, 'x')}}
                .dump();
        const HttpReply reply = m_http->send("POST", "/rest/v1/roadmap_items", m_token, big,
                                             {{"Prefer", "return=representation"}});
        QCOMPARE(reply.status, 413);
        // The refusal must come without a partial effect: no row with this title may exist, not
        // even one with a shortened body.
        JSON_COMPARE(
            m_fixture->sql("select count(*) as n from roadmap_items where title = 'big'")[0]["n"],
            0);
    }
};

// Runs the slots under a QCoreApplication, with no display needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLocalbaseProtocol)
#include "test_localbase_protocol.moc"
