#pragma once

#include "pg.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct Config {
    std::string host = "127.0.0.1";
    int port = 54321;
    std::string conninfo;
    std::string data_dir;
    std::string jwt_secret;
    long long access_token_lifetime = 3600;
    bool confirm_email = false;
    int pool_size = 8;
    int threads = 32;
    int bcrypt_cost = 10;
    int statement_timeout = 30; // seconds
    int db_deadline = 5;        // seconds to get, make or hear from a database connection
};

// The columns of one table as the database catalogue has them; request names are looked
// up here and only the catalogue's own names reach SQL text.
struct TableInfo {
    std::string name;
    std::vector<std::string> columns;
    std::set<std::string> column_set;
    std::vector<std::string> primary_key;
    bool has(const std::string& column) const { return column_set.count(column) != 0; }
};

struct Context {
    Config config;
    std::unique_ptr<pg::Pool> pool;
    std::map<std::string, TableInfo> tables;
    std::string anon_key;
    std::string service_key;
};

// The tables the program uses; nothing else in the database is served.
inline const std::vector<std::string>& served_tables() {
    static const std::vector<std::string> names = {
        "topics",         "roadmap_items",       "daily_schedules", "reminder_settings",
        "progress",       "comprehension_tasks", "users",           "sync_history",
        "dismissed_tips", "review_log"};
    return names;
}

// The largest request body taken, however it is framed.
constexpr std::size_t MAX_BODY_BYTES = 1024 * 1024;
// Answers 413 and returns false when the request's body is larger than MAX_BODY_BYTES (a
// chunked body may slightly overrun the cap of the connection before it is seen whole).
bool check_body_size(const httplib::Request& request, httplib::Response& response);

// Request bodies nested deeper than this are refused before they are parsed: the JSON library
// recurses once per level when it writes a value out, and PostgreSQL runs out of stack.
constexpr int MAX_JSON_DEPTH = 64;
// True when no array or object in `text` lies deeper than `limit`; brackets inside strings
// do not count. Linear and without recursion, whatever the text.
bool json_nesting_within(std::string_view text, int limit);

// The JSON value of a request body, discarded when it is not JSON. The JSON library stops
// reading at a NUL byte (and would take what precedes it); no JSON text holds one.
nlohmann::json parse_json_text(const std::string& text);

long long unix_now();
void send_json(httplib::Response& response, int status, const nlohmann::json& body);
void send_json_text(httplib::Response& response, int status, const std::string& body);
std::optional<std::string> header(const httplib::Request& request, const std::string& name);
// The token of an "Authorization: Bearer <token>" header.
std::optional<std::string> bearer_token(const httplib::Request& request);
// The query string of the raw request target, percent-decoded (a bare "+" is a space);
// nothing when an escape is malformed.
std::optional<std::vector<std::pair<std::string, std::string>>>
parse_query(const std::string& target);
// Checks the apikey header; answers 401 and returns false when it is missing or wrong.
bool check_api_key(const Context& context, const httplib::Request& request,
                   httplib::Response& response);
std::string quote_identifier(const std::string& name);

// What the table API makes of a request target before it reaches the database: the SQL
// pieces and their parameters, or the status and code of the error answered instead.
struct TableQueryCheck {
    int status = 200;
    std::string code;
    std::string select;
    std::string where;
    std::vector<std::string> order;
    std::vector<std::string> params;
};
TableQueryCheck check_table_query(const TableInfo& table, const std::string& target);

void load_catalog(Context& context);
void register_rest(httplib::Server& server, Context& context);
void register_auth(httplib::Server& server, Context& context);
