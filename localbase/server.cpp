/*
 * Shared groundwork for the HTTP handlers: it answers in JSON, reads headers and query strings,
 * checks request bodies and API keys, and loads the table catalogue. The checks that take a
 * response write the error answer themselves and return false, so a caller must stop there and
 * leave the response alone. The parsers instead return an empty optional or a discarded JSON value
 * and leave the answer to the caller. Nearly everything works on its arguments alone; load_catalog
 * fills context.tables and needs context.pool to exist first.
 */
#include "server.h"

#include "jwt.h"

#include <chrono>

// Wall-clock seconds, so the value can jump when the system time is set; check_api_key passes it
// to jwt::verify as the current time.
long long unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One pass with a depth counter: with limit 1, "[[1]]" fails at the second bracket, where depth
// becomes 2. True says nothing about validity, since mismatched brackets or an open string also
// pass; parse_json_text decides that.
bool json_nesting_within(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skipping the escaped character keeps \" from ending the string early, which would
            // make later brackets inside it count.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

nlohmann::json parse_json_text(const std::string& text) {
    if (text.find('\0') != std::string::npos)
        return nlohmann::json(nlohmann::json::value_t::discarded);
    // The false turns exceptions off, so bad input comes back as a discarded value that the caller
    // has to test for.
    return nlohmann::json::parse(text, nullptr, false);
}

bool check_body_size(const httplib::Request& request, httplib::Response& response) {
    if (request.body.size() <= MAX_BODY_BYTES)
        return true;
    send_json(response, 413, {{"message", "Request Entity Too Large"}});
    return false;
}

void send_json(httplib::Response& response, int status, const nlohmann::json& body) {
    // Messages may quote request text that is not UTF-8; its bad bytes become U+FFFD.
    send_json_text(response, status,
                   body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void send_json_text(httplib::Response& response, int status, const std::string& body) {
    response.status = status;
    // Unavailable for now, not refused: the database is out of reach or busy.
    if (status == 503)
        response.set_header("Retry-After", "1");
    response.set_content(body, "application/json; charset=utf-8");
}

// Keeps an absent header apart from an empty one; get_header_value alone gives an empty string for
// both.
std::optional<std::string> header(const httplib::Request& request, const std::string& name) {
    if (!request.has_header(name.c_str()))
        return std::nullopt;
    return request.get_header_value(name.c_str());
}

std::optional<std::string> bearer_token(const httplib::Request& request) {
    const auto value = header(request, "Authorization");
    if (!value)
        return std::nullopt;
    constexpr std::string_view prefix = "bearer ";
    // A scheme with no token after it counts as no token, and the loop below can index the whole
    // prefix without running past the value.
    if (value->size() <= prefix.size())
        return std::nullopt;
    // The scheme matches in any letter case. The cast matters because tolower is undefined for
    // negative char values.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>((*value)[i])) != prefix[i])
            return std::nullopt;
    return value->substr(prefix.size());
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> decode_component(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must exist: "%4" has size 2, so 0 + 2 >= 2 rejects it, while "%41"
            // passes.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // "%4a" gives 4 * 16 + 10 = 74, the letter J. Larger values become raw bytes, not
            // checked as UTF-8.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::optional<std::vector<std::pair<std::string, std::string>>>
parse_query(const std::string& target) {
    // A vector rather than a map, so repeated keys and their order survive.
    std::vector<std::pair<std::string, std::string>> pairs;
    const auto mark = target.find('?');
    if (mark == std::string::npos)
        return pairs;
    std::string_view query(target);
    query.remove_prefix(mark + 1);
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view part = query.substr(0, end);
        query.remove_prefix(end == std::string_view::npos ? query.size() : end + 1);
        if (part.empty())
            continue;
        // Splitting comes before decoding, so an escaped & or = stays part of its key or value.
        // Only the first = separates: "a=b=c" gives a and "b=c", and "a" alone gives an empty
        // value.
        const auto equals = part.find('=');
        const auto key = decode_component(part.substr(0, equals));
        const auto value = decode_component(
            equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1));
        if (!key || !value)
            return std::nullopt;
        pairs.emplace_back(*key, *value);
    }
    return pairs;
}

bool check_api_key(const Context& context, const httplib::Request& request,
                   httplib::Response& response) {
    const auto key = header(request, "apikey");
    if (!key || key->empty()) {
        send_json(response, 401, {{"message", "No API key found in request"}});
        return false;
    }
    const auto verified = jwt::verify(*key, context.config.jwt_secret, unix_now());
    // The role is read only from a valid token that has it as a string; claims is const here, and
    // operator[] on a const JSON object requires the key to exist. Every other case leaves an
    // empty role, refused below.
    const std::string role = verified.status == jwt::Status::valid &&
                                     verified.claims.contains("role") &&
                                     verified.claims["role"].is_string()
                                 ? verified.claims["role"].get<std::string>()
                                 : std::string();
    if (role != "anon" && role != "service_role") {
        send_json(response, 401, {{"message", "Invalid API key"}});
        return false;
    }
    return true;
}

// Doubles embedded quotes, so a"b becomes "a""b" and the name cannot end the quoted identifier
// early.
std::string quote_identifier(const std::string& name) {
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

void load_catalog(Context& context) {
    auto lease = context.pool->acquire();
    // Builds a PostgreSQL array literal such as {topics,progress}, passed as the single parameter
    // $1. Names go in unquoted, so a served table's name must not contain commas, braces or
    // quotes.
    std::string names = "{";
    for (const auto& table : served_tables())
        names += (names.size() > 1 ? "," : "") + table;
    names += "}";
    // The left join keeps tables without a primary key; their null key test becomes false through
    // coalesce. Ordering by attnum puts columns, and the primary_key list too, in table order
    // rather than index order.
    const auto columns = pg::exec(lease.get(),
                                  "select c.relname, a.attname, coalesce(a.attnum = any(i.indkey), "
                                  "false) from pg_attribute a "
                                  "join pg_class c on c.oid = a.attrelid "
                                  "join pg_namespace n on n.oid = c.relnamespace "
                                  "left join pg_index i on i.indrelid = c.oid and i.indisprimary "
                                  "where n.nspname = 'public' and c.relkind = 'r' and a.attnum > 0 "
                                  "and not a.attisdropped and c.relname = any($1::text[]) "
                                  "order by c.relname, a.attnum",
                                  {names});
    // Without this a second load would append every column again to the entries already there.
    context.tables.clear();
    for (int row = 0; row < columns.rows(); ++row) {
        TableInfo& table = context.tables[columns.text(row, 0)];
        table.name = columns.text(row, 0);
        const std::string column = columns.text(row, 1);
        table.columns.push_back(column);
        table.column_set.insert(column);
        if (columns.text(row, 2) == "t")
            table.primary_key.push_back(column);
    }
}
