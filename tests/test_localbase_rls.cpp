// Row-level security of the migration, seen through localbase exactly as the program sees a
// hosted project: owner, another signed-in user and the anonymous key against every table.
#include "support/localbase_fixture.h"
#include "support/localbase_http.h"

#include <QTest>

#include <memory>

using nlohmann::json;

namespace {

// One signed-up account of a world.
struct Account {
    // Read from the sign-up reply as a string. It fills the `user_id` columns, and the `id` column
    // in the `users` case, so it stays a string where the other ids of a world are numbers.
    std::string id;
    // Sent with a request to act as this account. The checks pass an empty token, or leave it out,
    // to act as the anonymous key.
    std::string token;
};

// Everything the checks need, made fresh for each run so that a run never depends on what an
// earlier (possibly mutated) run left behind.
struct World {
    Account owner;
    Account other;
    // The ids below are chosen by the database, so they stay 0 until make_world has made the rows.
    // Each item is made after its topic, whose id it needs.
    long long topic = 0;         // the owner's topic
    long long item = 0;          // the owner's item under it
    long long other_topic = 0;   // the other user's topic
    long long other_item = 0;    // the other user's item under it
    long long curated_topic = 0; // curated, owned by nobody
    long long curated_item = 0;
};

// One table's part in the matrix. The templates are shared by all runs, so they hold placeholders
// instead of ids, and substitute fills those in from the world of the current run.
struct TableCase {
    std::string table;
    json insert;              // a row owned by the owner; "$uid", "$topic", "$item" are replaced
    // Must hold a value that differs from what the insert leaves in that column, whether given
    // there or by default: table_matrix reads the column back and reports a failure if the owner's
    // update left it as it was.
    json update;              // one changed column
    json give_away;           // the owning column pointed at the other user ("$other_...")
    bool append_only = false; // rows are never changed or removed through the API
};

// Built once and then reused. The cases run in this order on one world, and a case that passes
// deletes its own row at the end, so the next one does not build on it. The append-only table is
// the exception and keeps its row.
const std::vector<TableCase>& table_cases() {
    static const std::vector<TableCase> cases = {
        {"topics",
         {{"user_id", "$uid"}, {"name", "Rust"}},
         {{"name", "changed"}},
         {{"user_id", "$other_uid"}}},
        {"roadmap_items",
         {{"topic_id", "$topic"}, {"title", "Step"}},
         {{"title", "changed"}},
         {{"topic_id", "$other_topic"}}},
        {"daily_schedules",
         {{"topic_id", "$topic"}, {"minutes_per_day", 20}},
         {{"minutes_per_day", 45}},
         {{"topic_id", "$other_topic"}}},
        {"reminder_settings",
         {{"user_id", "$uid"}, {"enabled", true}},
         {{"count", 5}},
         {{"user_id", "$other_uid"}}},
        {"progress",
         {{"item_id", "$item"}},
         {{"date_read", "2026-01-02T00:00:00+00:00"}},
         {{"item_id", "$other_item"}}},
        {"comprehension_tasks",
         {{"item_id", "$item"}, {"body", "Explain"}},
         {{"body", "changed"}},
         {{"item_id", "$other_item"}}},
        {"users",
         {{"id", "$uid"}, {"email", "owner@example.com"}, {"name", "Owner"}},
         {{"name", "changed"}},
         {{"id", "$other_uid"}}},
        {"sync_history",
         {{"user_id", "$uid"}, {"device", "Desktop"}, {"trigger", "manual"}},
         {{"device", "changed"}},
         {{"user_id", "$other_uid"}},
         true},
        {"dismissed_tips",
         {{"user_id", "$uid"}, {"tip_id", "tip-1"}},
         {{"tip_id", "changed"}},
         {{"user_id", "$other_uid"}}},
        {"review_log",
         {{"item_id", "$item"},
          {"grade", 3},
          {"elapsed_days", 0},
          {"scheduled_days", 3},
          {"stability", 2.3065},
          {"difficulty", 2.1181}},
         {{"grade", 2}},
         {{"item_id", "$other_item"}}},
    };
    return cases;
}

// Works on a copy, so the shared template stays usable for the next run. A value is replaced when
// the whole of it is a placeholder, not when it merely contains one, and the type follows the
// world: with topic 12, {"topic_id": "$topic"} becomes {"topic_id": 12}, while "$uid" becomes a
// string.
json substitute(const json& row, const World& world) {
    json out = row;
    for (auto& [key, value] : out.items()) {
        if (value == "$uid")
            value = world.owner.id;
        else if (value == "$topic")
            value = world.topic;
        else if (value == "$item")
            value = world.item;
        else if (value == "$other_uid")
            value = world.other.id;
        else if (value == "$other_topic")
            value = world.other_topic;
        else if (value == "$other_item")
            value = world.other_item;
    }
    return out;
}

// A row with the same columns as the `review_log` case above, valid apart from the question of
// whose item it is, so that a refusal turns on the item alone.
json review_of(long long item) {
    return {{"item_id", item},     {"grade", 4},          {"elapsed_days", 1},
            {"scheduled_days", 8}, {"stability", 8.2956}, {"difficulty", 1.0}};
}

// Gives an id as bare text for a URL filter or an SQL parameter. Dumping a string id as JSON would
// leave quotes around it. An id that is neither a string nor a number, such as null, makes get
// throw.
std::string id_text(const json& id) {
    return id.is_string() ? id.get<std::string>() : std::to_string(id.get<long long>());
}

// Runs the checks and collects what went wrong instead of stopping at the first failure. The
// policy test needs this, because there a failed check is the wanted result. One Checker serves
// one run.
class Checker {
public:
    Checker(const LocalbaseFixture& fixture, const LocalbaseHttp& http)
        : m_fixture(fixture), m_http(http) {}

    // One message for each failed check, empty if all passed. Nothing clears it, so reusing a
    // Checker would carry the failures of one run into the next.
    QStringList failures;

    World make_world(int run) {
        World world;
        const std::string tag = std::to_string(run);
        const json owner = m_http.sign_up("owner" + tag + "@example.com");
        const json other = m_http.sign_up("other" + tag + "@example.com");
        world.owner = {owner["user"]["id"], owner["access_token"]};
        world.other = {other["user"]["id"], other["access_token"]};
        world.topic = insert(world.owner, "topics", {{"user_id", world.owner.id}, {"name", "Own"}});
        world.item =
            insert(world.owner, "roadmap_items", {{"topic_id", world.topic}, {"title", "I"}});
        world.other_topic =
            insert(world.other, "topics", {{"user_id", world.other.id}, {"name", "Theirs"}});
        world.other_item = insert(world.other, "roadmap_items",
                                  {{"topic_id", world.other_topic}, {"title", "Their item"}});
        // Curated content is maintained by the owner of the database, not through the API.
        world.curated_topic =
            m_fixture.sql("insert into topics (name, is_curated) values ('Curated', true) "
                          "returning id")[0]["id"];
        world.curated_item =
            m_fixture.sql("insert into roadmap_items (topic_id, title) values ($1, 'Read me') "
                          "returning id",
                          {QString::number(world.curated_topic)})[0]["id"];
        // Gives the curated item exactly one task. The checks in curated count on that number and
        // on this text.
        m_fixture.sql("insert into comprehension_tasks (item_id, body) values ($1, 'Why?')",
                      {QString::number(world.curated_item)});
        return world;
    }

    // The reply is there for the message alone and is cut to 200 characters. Checks that look at
    // the database directly have no reply to show and pass an empty one.
    void expect(bool ok, const std::string& what, const HttpReply& reply) {
        if (!ok)
            failures << QString::fromStdString(what + " (got " + std::to_string(reply.status) +
                                               " " + reply.text.substr(0, 200) + ")");
    }

    // 42501 is PostgreSQL's code for insufficient privilege. It covers both a missing table right
    // and a new row that a policy rejects, so the status tells the actors apart: 401 for the
    // anonymous key, 403 for a signed-in user. The is_object test comes first because value()
    // throws on anything but an object.
    void expect_refused(const HttpReply& reply, int status, const std::string& what) {
        expect(reply.status == status && reply.json.is_object() &&
                   reply.json.value("code", "") == "42501",
               what + ": expected " + std::to_string(status) + " 42501", reply);
    }

    // Refused by the database itself, whatever the row rules say.
    void expect_error(const HttpReply& reply, int status, const std::string& code,
                      const std::string& what) {
        expect(reply.status == status && reply.json.is_object() &&
                   reply.json.value("code", "") == code,
               what + ": expected " + std::to_string(status) + " " + code, reply);
    }

    // For a write, the rows in the reply are the ones it touched. A policy that hides a row from
    // an update or delete raises no error; the statement just matches nothing. Such a case
    // therefore shows up here as 200 with 0 rows and not in expect_refused.
    void expect_rows(const HttpReply& reply, std::size_t rows, const std::string& what) {
        expect(reply.status == 200 && reply.json.is_array() && reply.json.size() == rows,
               what + ": expected 200 with " + std::to_string(rows) + " rows", reply);
    }

    // The full matrix for one table: anonymous, other and owner × insert/select/update/delete.
    void table_matrix(const World& world, const TableCase& table) {
        const std::string path = "/rest/v1/" + table.table;
        const json row = substitute(table.insert, world);
        const std::string& t = table.table;

        // The refused inserts come before the owner's own, so this case's row is not there yet and
        // cannot cause a duplicate-key error in place of the refusal.
        expect_refused(m_http.write("POST", path, {}, row), 401, t + " anon insert");
        // Writes also go without the representation: then no select policy looks at the new
        // row and the write policy alone must refuse it.
        expect_refused(m_http.write("POST", path, world.other.token, row), 403,
                       t + " other inserts a row of the owner");
        expect_refused(m_http.write("POST", path, world.other.token, row, "return=minimal"), 403,
                       t + " other inserts a row of the owner (minimal)");
        // Shows that the row itself is valid, so the refusals above were about who sent it and not
        // about its contents.
        const HttpReply created = m_http.write("POST", path, world.owner.token, row);
        expect(created.status == 201 && created.json.is_array() && created.json.size() == 1,
               t + " owner insert: expected 201 [row]", created);
        // All later steps address the row by its id, so without a created row there is nothing
        // more to check. The failure is already recorded.
        if (created.status != 201 || !created.json.is_array() || created.json.empty())
            return;
        const std::string id = id_text(created.json[0]["id"]);
        const std::string where = path + "?id=eq." + id;
        // Numeric ids come from the database. The `users` case supplies its own string id in the
        // insert, so the rule about chosen ids does not apply to it.
        if (created.json[0]["id"].is_number())
            chosen_ids(t, created.json[0]["id"], row, world);

        // Three different answers to the same read: the anonymous key gets an error, the other
        // user gets a successful but empty list because the policy filters the row out, and the
        // owner gets the row.
        expect_refused(m_http.get(where + "&select=*"), 401, t + " anon select");
        expect_rows(m_http.get(where + "&select=*", world.other.token), 0, t + " other select");
        expect_rows(m_http.get(where + "&select=*", world.owner.token), 1, t + " owner select");

        // Takes the first column of the update, and that column alone is compared below, so one
        // column per case is enough.
        const auto [column, value] = *table.update.items().begin();
        // Reads the column straight from the database instead of through the API, so a change
        // shows up whatever the reply claimed. For `topics` it gives [{"v": "Rust"}] at first,
        // [{"v": "changed"}] after the update and [] once the row is gone. Going through to_jsonb
        // and id::text lets one query serve all column and id types. The column is captured by an
        // initializer because C++17 lambdas cannot capture a structured binding directly.
        const auto stored = [&, &column = column] {
            return m_fixture.sql(QString::fromStdString("select to_jsonb(t) -> '" + column +
                                                        "' as v from " + t +
                                                        " t where id::text = $1"),
                                 {QString::fromStdString(id)});
        };
        // Must be read before the first update attempt, since the later comparisons measure
        // against it.
        const json before = stored();
        expect_refused(m_http.write("PATCH", where, {}, table.update), 401, t + " anon update");
        // Here even the owner gets an error instead of an empty result, because the right to
        // update or delete is missing for the whole table. The remaining steps need a row that can
        // be changed, so the case ends in this branch.
        if (table.append_only) {
            expect_refused(m_http.write("PATCH", where, world.other.token, table.update), 403,
                           t + " other update");
            expect_refused(m_http.write("PATCH", where, world.owner.token, table.update), 403,
                           t + " owner update");
            expect_refused(m_http.write("DELETE", where, world.owner.token), 403,
                           t + " owner delete");
            expect(stored() == before, t + " an update or delete changed the log", {});
            return;
        }
        expect_rows(m_http.write("PATCH", where, world.other.token, table.update), 0,
                    t + " other update");
        expect(stored() == before, t + " other update changed the row", {});
        // Tried before the owner's real update. The owner may change the old row, so it is not
        // filtered out; the new row, now belonging to someone else, is what fails. That is why
        // this gives 403 and not 0 rows.
        const json away = substitute(table.give_away, world);
        expect_refused(m_http.write("PATCH", where, world.owner.token, away), 403,
                       t + " owner gives the row away");
        expect_refused(m_http.write("PATCH", where, world.owner.token, away, "return=minimal"), 403,
                       t + " owner gives the row away (minimal)");
        const HttpReply updated = m_http.write("PATCH", where, world.owner.token, table.update);
        expect_rows(updated, 1, t + " owner update");
        // Guards the earlier comparisons too: if the update did not alter this column, "unchanged"
        // would prove nothing about the other user.
        expect(stored() != before, t + " owner update left the row unchanged", updated);

        // The owner's delete has to come last, because it removes the row the other two attempts
        // aim at.
        expect_refused(m_http.write("DELETE", where, {}), 401, t + " anon delete");
        expect_rows(m_http.write("DELETE", where, world.other.token), 0, t + " other delete");
        // An existence test is enough here; the value has already moved on from `before` through
        // the owner's update.
        expect(stored().size() == 1, t + " other delete removed the row", {});
        expect_rows(m_http.write("DELETE", where, world.owner.token), 1, t + " owner delete");
        expect(stored().empty(), t + " owner delete left the row", {});
    }

    // Ids are the database's to choose: one taken ahead of the shared sequence would make every
    // other user's next insert fail. Neither an insert nor an update may set one.
    void chosen_ids(const std::string& t, const json& id, const json& row, const World& world) {
        // Far enough ahead that the sequence will not have reached it: a row with id 12 gives
        // 1012.
        const long long ahead = id.get<long long>() + 1000;
        const std::string path = "/rest/v1/" + t;
        json with_id = row;
        with_id["id"] = ahead;
        // 428C9 is PostgreSQL's error for writing a value to a column that is generated always.
        // The row belongs to the sender and would pass the policies, so the column definition is
        // what refuses it.
        expect_error(m_http.write("POST", path, world.owner.token, with_id), 400, "428C9",
                     t + " owner inserts a row with an id of its choosing");
        expect_error(m_http.write("POST", path, world.owner.token, with_id, "return=minimal"), 400,
                     "428C9", t + " owner inserts a row with an id of its choosing (minimal)");
        expect_error(
            m_http.write("PATCH", path + "?id=eq." + id.dump(), world.owner.token, {{"id", ahead}}),
            400, "428C9", t + " owner moves its row's id ahead");
        // Asks the database itself whether any of the three attempts left a row under that id.
        const json taken = m_fixture.sql(
            QString::fromStdString("select count(*) as n from " + t + " where id = $1"),
            {QString::number(ahead)});
        expect(taken[0]["n"] == 0, t + " a chosen id was stored", {});
    }

    // Rows hung under someone else's parent, and own rows moved there.
    void attachments(const World& world) {
        // Everything here acts as the owner except one set-up insert. When a policy has been
        // loosened, an early attempt may succeed and alter the world for the later ones. That does
        // no harm, since the run has then failed as intended and the next run makes its own world.
        const std::string& token = world.owner.token;
        expect_refused(m_http.write("POST", "/rest/v1/roadmap_items", token,
                                    {{"topic_id", world.other_topic}, {"title", "x"}}),
                       403, "item attached to another user's topic");
        // The same body sent by the topic's real owner further down is expected to give 201, so
        // the parent is what gets this one refused.
        expect_refused(m_http.write("POST", "/rest/v1/daily_schedules", token,
                                    {{"topic_id", world.other_topic}}),
                       403, "schedule attached to another user's topic");
        expect_refused(
            m_http.write("POST", "/rest/v1/progress", token, {{"item_id", world.other_item}}), 403,
            "progress attached to another user's item");
        expect_refused(m_http.write("POST", "/rest/v1/comprehension_tasks", token,
                                    {{"item_id", world.other_item}, {"body", "x"}}),
                       403, "task attached to another user's item");
        expect_refused(
            m_http.write("POST", "/rest/v1/review_log", token, review_of(world.other_item)), 403,
            "review attached to another user's item");
        // The owner's item is a row the owner may update, so these two attempts test the rule for
        // the new row and not the one that selects the old row.
        const std::string item = "/rest/v1/roadmap_items?id=eq." + std::to_string(world.item);
        expect_refused(m_http.write("PATCH", item, token, {{"topic_id", world.other_topic}}), 403,
                       "own item re-pointed to another user's topic");
        // A curated parent is readable, so only the write policy stops these.
        expect_refused(m_http.write("PATCH", item, token, {{"topic_id", world.curated_topic}}), 403,
                       "own item moved under a curated topic");
        const std::string topic = "/rest/v1/topics?id=eq." + std::to_string(world.topic);
        expect_refused(m_http.write("PATCH", topic, token, {{"user_id", world.other.id}}), 403,
                       "own topic given to another user");
        // The topic keeps its owner here and only the flag changes, so a policy that compared
        // nothing but `user_id` would let it through.
        expect_refused(m_http.write("PATCH", topic, token, {{"is_curated", true}}), 403,
                       "own topic made curated");
        // The world has no task of the owner's at this point: make_world adds none, and the table
        // matrix deletes the one it creates. The two moves below need one, and are skipped if the
        // insert failed, because an error reply has no first row to take an id from.
        const HttpReply task = m_http.write("POST", "/rest/v1/comprehension_tasks", token,
                                            {{"item_id", world.item}, {"body", "mine"}});
        expect(task.status == 201, "owner task insert", task);
        if (task.status == 201)
            expect_refused(
                m_http.write("PATCH",
                             "/rest/v1/comprehension_tasks?id=eq." + id_text(task.json[0]["id"]),
                             token, {{"item_id", world.other_item}}),
                403, "own task moved to another user's item");
        if (task.status == 201)
            expect_refused(
                m_http.write("PATCH",
                             "/rest/v1/comprehension_tasks?id=eq." + id_text(task.json[0]["id"]),
                             token, {{"item_id", world.curated_item}}),
                403, "own task moved to a curated item");
        // An upsert cannot take over another user's schedule either.
        const HttpReply theirs = m_http.write("POST", "/rest/v1/daily_schedules", world.other.token,
                                              {{"topic_id", world.other_topic}});
        expect(theirs.status == 201, "other user's schedule insert", theirs);
        // The other user's schedule made just above gives this insert something to collide with.
        // With on_conflict and merge-duplicates the collision turns into an update of that row, a
        // path a plain insert never takes.
        expect_refused(m_http.write("POST", "/rest/v1/daily_schedules?on_conflict=topic_id", token,
                                    {{"topic_id", world.other_topic}, {"minutes_per_day", 1}},
                                    "return=representation,resolution=merge-duplicates"),
                       403, "upsert onto another user's schedule");
    }

    // Relies on make_world having created one curated topic with one item and one task, and on
    // nothing having been added to them since. The reads expect exactly one row at each level.
    void curated(const World& world) {
        const std::string topic = "/rest/v1/topics?id=eq." + std::to_string(world.curated_topic);
        const std::string item =
            "/rest/v1/roadmap_items?id=eq." + std::to_string(world.curated_item);
        for (const Account* account : {&world.owner, &world.other}) {
            expect_rows(m_http.get(topic + "&select=*", account->token), 1, "curated topic read");
            expect_rows(m_http.get("/rest/v1/roadmap_items?select=*&topic_id=eq." +
                                       std::to_string(world.curated_topic),
                                   account->token),
                        1, "curated items read");
            expect_rows(m_http.get("/rest/v1/comprehension_tasks?select=*&item_id=eq." +
                                       std::to_string(world.curated_item),
                                   account->token),
                        1, "curated item's task read");
        }
        const std::string& token = world.owner.token;
        // Curated means readable by signed-in users; the anonymous key is still turned away with
        // an error.
        expect_refused(m_http.get(topic + "&select=*"), 401, "anon reads a curated topic");
        // Updates and deletes of curated rows are expected to match 0 rows, while the inserts
        // further down are expected to be refused with 403. An existing row can be filtered out,
        // but a new row that fails its check raises an error.
        expect_rows(m_http.write("PATCH", topic, token, {{"name", "mine"}}), 0,
                    "curated topic update");
        expect_rows(m_http.write("DELETE", topic, token), 0, "curated topic delete");
        expect_rows(m_http.write("PATCH", item, token, {{"title", "mine"}}), 0,
                    "curated item update");
        expect_rows(m_http.write("DELETE", item, token), 0, "curated item delete");
        // The curated item's task is visible to everyone, so only the write policies guard it.
        const std::string task =
            "/rest/v1/comprehension_tasks?item_id=eq." + std::to_string(world.curated_item);
        expect_rows(m_http.write("PATCH", task, token, {{"body", "mine"}}), 0,
                    "curated task update");
        expect_rows(m_http.write("DELETE", task, token), 0, "curated task delete");
        // Two ways to make a curated topic: this one names the sender as owner, the next names
        // nobody. A policy that checked just the owner would accept the first.
        expect_refused(
            m_http.write("POST", "/rest/v1/topics", token,
                         {{"user_id", world.owner.id}, {"name", "x"}, {"is_curated", true}}),
            403, "curated topic insert");
        expect_refused(m_http.write("POST", "/rest/v1/topics", token,
                                    {{"user_id", nullptr}, {"name", "x"}, {"is_curated", true}}),
                       403, "ownerless curated topic insert");
        expect_refused(m_http.write("POST", "/rest/v1/roadmap_items", token,
                                    {{"topic_id", world.curated_topic}, {"title", "x"}}),
                       403, "item added to a curated topic");
        expect_refused(m_http.write("POST", "/rest/v1/comprehension_tasks", token,
                                    {{"item_id", world.curated_item}, {"body", "x"}}),
                       403, "task added to a curated item");
        // Being able to read the item is not enough to record progress on it, and the schedule and
        // review below follow the same rule.
        expect_refused(
            m_http.write("POST", "/rest/v1/progress", token, {{"item_id", world.curated_item}}),
            403, "progress on a curated item");
        expect_refused(m_http.write("POST", "/rest/v1/daily_schedules", token,
                                    {{"topic_id", world.curated_topic}}),
                       403, "schedule on a curated topic");
        expect_refused(
            m_http.write("POST", "/rest/v1/review_log", token, review_of(world.curated_item)), 403,
            "review of a curated item");
        // The join catches several kinds of damage at once: a deleted topic or item gives 0 rows,
        // an added item gives 2, and an edit changes the name or the title.
        const json kept = m_fixture.sql(
            "select t.name, i.title from topics t join roadmap_items i on i.topic_id = t.id "
            "where t.id = $1",
            {QString::number(world.curated_topic)});
        expect(kept.size() == 1 && kept[0]["name"] == "Curated" && kept[0]["title"] == "Read me",
               "curated content changed", {});
        const json task_kept =
            m_fixture.sql("select body from comprehension_tasks where item_id = $1",
                          {QString::number(world.curated_item)});
        expect(task_kept.size() == 1 && task_kept[0]["body"] == "Why?", "curated task changed", {});
    }

    // Everything, on a fresh world.
    void run_all(int run) {
        const World world = make_world(run);
        // The matrix goes first and cleans up after itself, so attachments and curated start from
        // little more than what make_world built.
        for (const auto& table : table_cases())
            table_matrix(world, table);
        attachments(world);
        curated(world);
    }

private:
    // For set-up only. It throws instead of recording a failure, because checks on a half-built
    // world would report errors that have nothing to do with the policies. The id is read from the
    // row that the API returns for the insert.
    long long insert(const Account& account, const std::string& table, const json& row) {
        const HttpReply reply = m_http.write("POST", "/rest/v1/" + table, account.token, row);
        if (reply.status != 201)
            throw std::runtime_error("set-up insert into " + table + " failed: " + reply.text);
        return reply.json.at(0)["id"];
    }

    // Both are held by reference, so the fixture and the HTTP client must outlive the Checker.
    const LocalbaseFixture& m_fixture;
    const LocalbaseHttp& m_http;
};

} // namespace

// All tests share one database. Qt Test runs the slots in the order they are declared, so the
// checks are first shown to pass with the policies as migrated, and only then are those policies
// loosened one at a time.
class TestLocalbaseRls : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalbaseFixture> m_fixture;
    // Built from the fixture and declared after it, so it is destroyed first.
    std::unique_ptr<LocalbaseHttp> m_http;
    // Counts runs across all tests, not per test, because the accounts of earlier runs are still
    // in the shared database and their addresses must not come up again.
    int m_run = 0;

private slots:
    // Runs once before the tests. If the check fails here, Qt Test skips the test functions, so
    // none of them meets an empty m_http.
    void initTestCase() {
        m_fixture = std::make_unique<LocalbaseFixture>();
        QVERIFY2(m_fixture->ok(), qPrintable(m_fixture->error()));
        m_http = std::make_unique<LocalbaseHttp>(*m_fixture);
    }

    void every_table_every_actor_every_operation() {
        Checker checker(*m_fixture, *m_http);
        checker.run_all(m_run++);
        QVERIFY2(checker.failures.isEmpty(), qPrintable(checker.failures.join("\n")));
    }

    // The checks above must not pass vacuously: loosening any single policy expression to
    // `true` has to make at least one of them fail. The one exception is an update or delete
    // expression that repeats the table's select policy word for word: PostgreSQL applies the
    // select policy to the old and new rows of every update or delete with a filter (and the
    // API refuses them without one), so loosening only the copy changes nothing a client can
    // see.
    void every_policy_is_load_bearing() {
        // The join puts the table's select expression beside each of its policies. It is a left
        // join so that a policy on a table without a select policy is still listed, with a null
        // there. In the result `qual` is the USING expression and `with_check` the WITH CHECK one.
        const json policies = m_fixture->sql(
            "select p.tablename, p.policyname, p.cmd, p.qual, p.with_check, s.qual as select_qual "
            "from pg_policies p left join pg_policies s on s.schemaname = p.schemaname and "
            "s.tablename = p.tablename and s.cmd = 'SELECT' "
            "where p.schemaname = 'public' order by p.tablename, p.policyname");
        // Adding or dropping a policy fails here first, which is the reminder to revisit the
        // number of mutations expected below.
        QCOMPARE(policies.size(), std::size_t(38));
        // The total expected at the end fits ten tables with a select and an insert rule each,
        // which makes 20, plus three tables with curated rows that each have an update USING, an
        // update WITH CHECK and a delete USING, which makes 9.
        int mutations = 0;
        for (const auto& policy : policies) {
            // A policy need not have both expressions: an insert policy has no USING, and select
            // and delete policies have no WITH CHECK. The missing one is null and is skipped.
            for (const char* clause : {"qual", "with_check"}) {
                if (policy[clause].is_null())
                    continue;
                // Compares the expressions as text, exactly as PostgreSQL prints them. A null
                // select expression never equals one, so such a policy is still tested.
                const bool shadowed = (policy["cmd"] == "UPDATE" || policy["cmd"] == "DELETE") &&
                                      policy[clause] == policy["select_qual"];
                if (shadowed)
                    continue;
                ++mutations;
                // Translates the catalog's column name into the keyword that ALTER POLICY expects.
                // The conversion to std::string makes this compare the text and not two pointers.
                const std::string keyword = std::string(clause) == "qual" ? "using" : "with check";
                // The names go into the statement without quotes, so policy and table names have
                // to be plain lower-case identifiers.
                const std::string target = policy["policyname"].get<std::string>() + " on public." +
                                           policy["tablename"].get<std::string>();
                // Changes the named expression alone. The policy's other expression stays in
                // force, so a failure in the run can be put down to this one.
                m_fixture->sql(
                    QString::fromStdString("alter policy " + target + " " + keyword + " (true)"));
                Checker checker(*m_fixture, *m_http);
                checker.run_all(m_run++);
                // Has to come before the verification below, because QVERIFY2 leaves the function
                // when it fails and the loosened policy would then stay in place for the tests
                // that follow. The text from the catalog is valid SQL and can be put back as it
                // is.
                m_fixture->sql(QString::fromStdString("alter policy " + target + " " + keyword +
                                                      " (" + policy[clause].get<std::string>() +
                                                      ")"));
                // The reverse of the other tests: an empty list is the error here, since it means
                // no check noticed the missing rule.
                QVERIFY2(!checker.failures.isEmpty(),
                         qPrintable(QString::fromStdString(keyword + " of " + target) +
                                    " loosened to true, yet every check passed"));
            }
        }
        // Every select and insert rule, and the update and delete rules of the tables with
        // curated rows, which differ from their select rule.
        QCOMPARE(mutations, 29);
        // Restored: the full matrix passes again.
        Checker checker(*m_fixture, *m_http);
        // The loop asks only that something failed, so a policy put back wrongly would go
        // unnoticed there. This run would show it.
        checker.run_all(m_run++);
        QVERIFY2(checker.failures.isEmpty(), qPrintable(checker.failures.join("\n")));
    }

    // A hosted project grants the API roles every right on new tables and sequences; the
    // migrations must take back what the API does not use. Each row lists the roles and objects
    // holding a right, and what should hold it.
    void api_roles_hold_only_the_rights_they_use_data() {
        QTest::addColumn<QString>("kind"); // r: tables, S: sequences
        QTest::addColumn<QString>("privilege");
        QTest::addColumn<QString>("objects"); // a pattern of names
        // Written as the query prints them, role first and then object, such as "authenticated
        // sync_history". Several entries would have to be sorted by role and then by name.
        QTest::addColumn<QStringList>("holders");
        QTest::newRow("emptying tables") << "r"
                                         << "TRUNCATE"
                                         << ".*" << QStringList();
        QTest::newRow("foreign keys onto tables") << "r"
                                                  << "REFERENCES"
                                                  << ".*" << QStringList();
        QTest::newRow("triggers on tables") << "r"
                                            << "TRIGGER"
                                            << ".*" << QStringList();
        QTest::newRow("moving sequences") << "S"
                                          << "UPDATE"
                                          << ".*" << QStringList();
        QTest::newRow("changing the sync log") << "r"
                                               << "UPDATE"
                                               << "^sync_history$" << QStringList();
        QTest::newRow("removing from the sync log") << "r"
                                                    << "DELETE"
                                                    << "^sync_history$" << QStringList();
        // One of two rows that expect a holder. It fails if the right was also taken from
        // signed-in users, and equally if the anonymous role still has it.
        QTest::newRow("adding to the sync log")
            << "r"
            << "INSERT"
            << "^sync_history$" << QStringList{"authenticated sync_history"};
        QTest::newRow("reading ids")
            << "S"
            << "SELECT"
            << "^topics_id_seq$" << QStringList{"authenticated topics_id_seq"};
    }

    void api_roles_hold_only_the_rights_they_use() {
        QFETCH(QString, kind);
        QFETCH(QString, privilege);
        QFETCH(QString, objects);
        QFETCH(QStringList, holders);
        // Pairs both API roles with each matching object and keeps the pairs where the role really
        // holds the right, including rights that reach it through PUBLIC or another role. Tables
        // and sequences have separate privilege functions, and the CASE picks the one that suits
        // the kind. The cast to "char" matches the one-byte type of relkind.
        const json rows = m_fixture->sql(
            "select string_agg(r.role || ' ' || c.relname, ',' order by r.role, c.relname) as held "
            "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
            "cross join unnest(array['anon', 'authenticated']) r(role) "
            "where n.nspname = 'public' and c.relkind = $1::\"char\" and c.relname ~ $3 and "
            "case when $1 = 'S' then has_sequence_privilege(r.role, c.oid, $2) "
            "else has_table_privilege(r.role, c.oid, $2) end",
            {kind, privilege, objects});
        // An aggregate without GROUP BY returns one row even when nothing matched, so rows[0]
        // exists, but its value is then null. That becomes an empty string, equal to the join of
        // an empty list.
        const QString held = rows[0]["held"].is_string()
                                 ? QString::fromStdString(rows[0]["held"].get<std::string>())
                                 : QString();
        QCOMPARE(held, holders.join(','));
    }
};

// Supplies a main without a GUI application, so the test needs no display. The moc include after
// it is required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLocalbaseRls)
#include "test_localbase_rls.moc"
