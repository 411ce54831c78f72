// The table API under /rest/v1: a PostgREST subset. Every request runs as one transaction
// with the caller's role and claims set, so the migration's row-level security decides.
#include "jwt.h"
#include "server.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace {

using nlohmann::json;

// Thrown by the parsing and checking helpers to abandon a request. handle turns it into the JSON
// error body, where details and hint left unset appear as null; check_table_query keeps just the
// status and code.
struct RestError {
    int status;
    std::string code;
    std::string message;
    json details = nullptr;
    json hint = nullptr;
};

[[noreturn]] void fail(int status, std::string code, std::string message, json details = nullptr) {
    throw RestError{status, std::move(code), std::move(message), std::move(details), nullptr};
}

[[noreturn]] void parse_failure(const std::string& what, json details = nullptr) {
    fail(400, "PGRST100", what, std::move(details));
}

// An empty text or a leading digit is refused. The casts matter because the cctype functions are
// undefined for negative char values.
bool is_identifier(const std::string& text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

// Empty pieces are kept: "a,,b" gives three parts and an empty text gives one empty part. The
// result therefore has at least one element, which parse_order relies on when it reads parts[0].
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        // For the last piece end is npos, and substr cuts the huge length down to what is left.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// A name as the official clients send it in `columns`, in double quotes or bare.
std::string unquoted(const std::string& name) {
    // The length test keeps a single quote character from counting as both the opening and the
    // closing one.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        return name.substr(1, name.size() - 2);
    return name;
}

// Returns the table's own copy of the name, not the request's, so the column names that reach the
// SQL are ones the table is known to have. The reference lives as long as the table. An unknown
// but well-formed name gets 42703, as PostgreSQL would answer, and anything else is a parse
// failure.
const std::string& column_of(const TableInfo& table, const std::string& name) {
    if (!table.has(name)) {
        if (!is_identifier(name))
            parse_failure("\"failed to parse filter (" + name + ")\"");
        fail(400, "42703", "column " + table.name + "." + name + " does not exist");
    }
    return *table.column_set.find(name);
}

// _t is the alias the statements in handle give the table. PATCH needs the prefix, because its _v
// source has the same column names and a bare one would be ambiguous.
std::string qualified(const std::string& column) {
    return "_t." + quote_identifier(column);
}

// Elements of "(a,\"b,c\",\"d\\\"e\")": quoted elements take backslash escapes.
std::vector<std::string> parse_in_list(const std::string& operand) {
    if (operand.size() < 2 || operand.front() != '(' || operand.back() != ')')
        parse_failure("\"failed to parse filter (in." + operand + ")\"",
                      "unexpected list: expected \"(\" … \")\"");
    const std::string inner = operand.substr(1, operand.size() - 2);
    std::vector<std::string> values;
    // "()" is a valid empty list; it becomes the array {} and matches no row.
    if (inner.empty())
        return values;
    std::size_t i = 0;
    while (true) {
        std::string value;
        if (i < inner.size() && inner[i] == '"') {
            ++i;
            bool closed = false;
            while (i < inner.size()) {
                const char c = inner[i++];
                // The character after a backslash is taken as it is, so an escaped quote does not
                // close the element. A backslash that ends the text is kept, but the element is
                // then unclosed and refused below.
                if (c == '\\' && i < inner.size()) {
                    value += inner[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            // Only a comma or the end may follow the closing quote: "b",c passes and "b"c is
            // refused.
            if (!closed || (i < inner.size() && inner[i] != ','))
                parse_failure("\"failed to parse filter (in." + operand + ")\"",
                              "unterminated or malformed quoted element");
        } else {
            // Bare elements are taken literally up to the next comma, spaces and backslashes
            // included.
            while (i < inner.size() && inner[i] != ',')
                value += inner[i++];
        }
        values.push_back(value);
        if (i >= inner.size())
            return values;
        ++i; // the comma
        if (i >= inner.size())
            values.emplace_back();
    }
}

// A PostgreSQL array literal whose every element is quoted, so its text never matters.
std::string array_literal(const std::vector<std::string>& values) {
    // The values a and b"c become {"a","b\"c"}. Quoting also keeps the word NULL a text instead of
    // a null element, and an empty text an element of its own.
    std::string out = "{";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        out += '"';
        for (const char c : values[i]) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

// What the query string asks for, as SQL pieces and the values they refer to. The $n in conditions
// is a position in params, so values may be appended but not removed or reordered once a condition
// exists.
struct Query {
    std::vector<std::string> conditions;
    std::vector<pg::Param> params;
    std::string select = "_t.*";
    std::vector<std::string> order;
    std::optional<std::string> limit;
    std::optional<std::string> offset;
    // When left empty, an upsert falls back to the table's primary key.
    std::vector<std::string> on_conflict;
    std::optional<std::vector<std::string>> columns; // of an insert: the keys taken from the body

    // The number is the size after appending, since PostgreSQL counts parameters from 1: the first
    // value gets $1.
    std::string next_param(std::string value) {
        params.emplace_back(std::move(value));
        // Built in place: GCC 12 at -O3 warns falsely on "$" + std::to_string(...).
        std::string placeholder = std::to_string(params.size());
        placeholder.insert(placeholder.begin(), '$');
        return placeholder;
    }
};

// Eighteen digits stay below the 64-bit maximum of about 9.2e18, so neither the bigint cast nor
// the std::stoll in handle can overflow. Signs and blanks are refused, which rules out negative
// counts.
std::string parse_count(const std::string& name, const std::string& value) {
    if (value.empty() || value.size() > 18 || !std::all_of(value.begin(), value.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        parse_failure("\"failed to parse " + name + " parameter (" + value + ")\"");
    return value;
}

void add_filter(Query& query, const TableInfo& table, const std::string& name,
                const std::string& value) {
    // The parameter name is looked up as a column before the value is read, so a misspelt
    // parameter is reported as a missing column.
    const std::string column = qualified(column_of(table, name));
    std::string rest = value;
    bool negated = false;
    // One "not." is stripped: "not.eq.5" becomes a negated "eq.5", while in "not.not.eq.5" the
    // second one is read as an operator and refused.
    if (rest.rfind("not.", 0) == 0) {
        negated = true;
        rest = rest.substr(4);
    }
    // Only the first dot separates, so "eq.1.5" compares with 1.5.
    const auto dot = rest.find('.');
    if (dot == std::string::npos)
        parse_failure("\"failed to parse filter (" + value + ")\"");
    const std::string op = rest.substr(0, dot);
    const std::string operand = rest.substr(dot + 1);
    // Operators enter the SQL from the right-hand side of this map; the request's text serves as a
    // lookup key.
    static const std::map<std::string, std::string> comparisons = {
        {"eq", "="}, {"neq", "<>"}, {"gt", ">"},      {"gte", ">="},
        {"lt", "<"}, {"lte", "<="}, {"like", "like"}, {"ilike", "ilike"}};
    std::string condition;
    if (const auto found = comparisons.find(op); found != comparisons.end()) {
        std::string operand_value = operand;
        // Clients write * as the wildcard, because % has its own meaning in a URL. A % already in
        // the pattern still works as one.
        if (op == "like" || op == "ilike")
            std::replace(operand_value.begin(), operand_value.end(), '*', '%');
        condition = column + " " + found->second + " " + query.next_param(operand_value);
    } else if (op == "in") {
        // The whole list travels as one array parameter, so the statement has the same shape for
        // two values as for two hundred.
        condition =
            column + " = any(" + query.next_param(array_literal(parse_in_list(operand))) + ")";
    } else if (op == "is") {
        std::string lowered;
        for (const char c : operand)
            lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // SQL takes no parameter after "is", so the word goes into the statement itself. This
        // check is what limits it to the four keywords.
        if (lowered != "null" && lowered != "true" && lowered != "false" && lowered != "unknown")
            parse_failure("\"failed to parse filter (" + value + ")\"");
        condition = column + " is " + lowered;
    } else {
        parse_failure("\"failed to parse filter (" + value + ")\"", "unknown operator " + op);
    }
    // The brackets make the negation cover the whole condition. A comparison with a null column
    // stays null under "not", so "not.eq.5" does not return rows where the column is null.
    query.conditions.push_back(negated ? "not (" + condition + ")" : condition);
}

void parse_select(Query& query, const TableInfo& table, const std::string& value) {
    // Leaves the default, which is every column.
    if (value.empty() || value == "*")
        return;
    std::string list;
    for (const auto& name : split(value, ',')) {
        if (name == "*") {
            list += (list.empty() ? "" : ", ") + std::string("_t.*");
            continue;
        }
        if (const auto open = name.find('('); open != std::string::npos)
            // Resources are never embedded here: the hosted service's answer when it finds no
            // relationship to embed, rather than a parse error the client cannot explain.
            fail(400, "PGRST200",
                 "Could not find a relationship between '" + table.name + "' and '" +
                     name.substr(0, open) + "' in the schema cache");
        // Checked before column_of so that aliases, casts and JSON paths, such as "a:b" or
        // "a::text", are reported as a select error and not as a filter error.
        if (!is_identifier(name))
            parse_failure("\"failed to parse select parameter (" + value + ")\"");
        list += (list.empty() ? "" : ", ") + qualified(column_of(table, name));
    }
    // Assigned rather than appended: when select is given twice, the later one counts.
    query.select = list;
}

void parse_order(Query& query, const TableInfo& table, const std::string& value) {
    for (const auto& term : split(value, ',')) {
        // "created.desc.nullslast" splits into the column and two modifiers, giving the column
        // followed by "desc nulls last".
        const auto parts = split(term, '.');
        std::string clause = qualified(column_of(table, parts[0]));
        bool direction_seen = false;
        bool nulls_seen = false;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            // The direction has to come before the nulls part, and each may appear once:
            // "a.nullsfirst" is accepted, "a.nullslast.desc" and "a.asc.desc" are not.
            if (!direction_seen && !nulls_seen && (parts[i] == "asc" || parts[i] == "desc")) {
                clause += " " + parts[i];
                direction_seen = true;
            } else if (!nulls_seen && (parts[i] == "nullsfirst" || parts[i] == "nullslast")) {
                clause += parts[i] == "nullsfirst" ? " nulls first" : " nulls last";
                nulls_seen = true;
            } else {
                parse_failure("\"failed to parse order (" + value + ")\"");
            }
        }
        query.order.push_back(clause);
    }
}

Query parse_request_query(const TableInfo& table,
                          const std::vector<std::pair<std::string, std::string>>& pairs) {
    Query query;
    // Pairs are handled in the order they arrive, which fixes the parameter numbers. The names
    // tested here are reserved, so a column called "order" or "limit" cannot be filtered on. Of
    // repeated limits or offsets the last one counts, while orders, filters and conflict columns
    // add up.
    for (const auto& [name, value] : pairs) {
        if (name == "select")
            parse_select(query, table, value);
        else if (name == "order")
            parse_order(query, table, value);
        else if (name == "limit")
            query.limit = parse_count(name, value);
        else if (name == "offset")
            query.offset = parse_count(name, value);
        else if (name == "on_conflict") {
            for (const auto& column : split(value, ','))
                query.on_conflict.push_back(column_of(table, column));
        } else if (name == "columns") {
            // Marks the parameter as present, which insert_columns tells apart from an absent one,
            // and drops the names of an earlier "columns".
            query.columns.emplace();
            for (const auto& column : split(value, ','))
                query.columns->push_back(column_of(table, unquoted(column)));
        } else
            add_filter(query, table, name, value);
    }
    return query;
}

// The parameters of a request target: filters, columns, order, paging.
Query query_of(const TableInfo& table, const std::string& target) {
    const auto pairs = parse_query(target);
    if (!pairs)
        parse_failure("\"failed to parse the query string\"", "malformed percent-encoding");
    // libpq takes parameters as C strings: a NUL would silently cut a value short.
    for (const auto& [name, value] : *pairs)
        if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos)
            parse_failure("\"failed to parse the query string\"", "NUL byte in a value");
    return parse_request_query(table, *pairs);
}

// Starts with a space so it can be appended directly, and is empty when there is no filter. It
// only reads the query, so a second statement can repeat it with the same placeholders.
std::string where_clause(const Query& query) {
    std::string out;
    for (const auto& condition : query.conditions)
        out += (out.empty() ? " where " : " and ") + condition;
    return out;
}

struct Prefer {
    bool representation = false;
    bool count = false; // the total of matching rows, in Content-Range
    bool merge_duplicates = false;
    bool ignore_duplicates = false;
};

Prefer parse_prefer(const httplib::Request& request) {
    Prefer prefer;
    // The header may be repeated, and each one may hold several preferences separated by commas;
    // both forms add up. Unknown preferences are ignored.
    for (std::size_t i = 0; i < request.get_header_value_count("Prefer"); ++i) {
        for (auto token : split(request.get_header_value("Prefer", i), ',')) {
            // For a token of blanks the search gives npos, which erases everything; the next line
            // then works on an empty string, where npos + 1 wraps to 0.
            token.erase(0, token.find_first_not_of(" \t"));
            token.erase(token.find_last_not_of(" \t") + 1);
            if (token == "return=representation")
                prefer.representation = true;
            else if (token == "resolution=merge-duplicates")
                prefer.merge_duplicates = true;
            else if (token == "resolution=ignore-duplicates")
                prefer.ignore_duplicates = true;
            else if (token == "count=exact")
                prefer.count = true;
        }
    }
    return prefer;
}

// The body's keys, each one a column of the table; the body must be one JSON object.
std::vector<std::string> body_columns(const TableInfo& table, const json& body) {
    if (!body.is_object())
        fail(400, "PGRST102", "Empty or invalid json");
    std::vector<std::string> columns;
    for (const auto& item : body.items()) {
        if (!table.has(item.key()))
            fail(400, "PGRST204",
                 "Could not find the '" + item.key() + "' column of '" + table.name +
                     "' in the schema cache");
        // Takes the name from the table, as column_of does, so the text placed in the SQL is the
        // schema's.
        columns.push_back(*table.column_set.find(item.key()));
    }
    return columns;
}

// The columns of an insert: the `columns` parameter, or the keys of the (first) object. Rows
// of a bulk insert must all have the same keys unless the parameter names the columns.
std::vector<std::string> insert_columns(const TableInfo& table, const json& body,
                                        const std::optional<std::vector<std::string>>& named) {
    if (!body.is_object() && !body.is_array())
        fail(400, "PGRST102", "Empty or invalid json");
    // A single object is wrapped in an array so one loop covers both forms. This runs before the
    // named columns are returned, so rows that are not objects are refused in that case too.
    for (const auto& row : body.is_array() ? body : json::array({body}))
        if (!row.is_object())
            fail(400, "PGRST102", "Empty or invalid json");
    // Keys outside the list are then ignored, and a row that lacks a listed key inserts null
    // there.
    if (named)
        return *named;
    // An empty array has no first row to take keys from, so it yields no columns; handle answers
    // it without a statement.
    if (body.is_object() || body.empty())
        return body_columns(table, body.is_object() ? body : json::object());
    const auto columns = body_columns(table, body.front());
    for (const auto& row : body) {
        // Keys within an object are unique, so equal size plus every column present means equal
        // sets. With a and b in the first row, a row of a and c has the right size but fails on b.
        bool same = row.size() == columns.size();
        for (const auto& column : columns)
            same = same && row.contains(column);
        if (!same)
            fail(400, "PGRST102", "All object keys must match");
    }
    return columns;
}

json parse_body(const httplib::Request& request) {
    // Looks at the raw text before it is parsed, so a deeply nested body is turned away before a
    // JSON tree is built from it.
    if (!json_nesting_within(request.body, MAX_JSON_DEPTH))
        fail(400, "PGRST102", "Empty or invalid json",
             "nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
    json body = parse_json_text(request.body);
    if (body.is_discarded())
        fail(400, "PGRST102", "Empty or invalid json");
    return body;
}

std::string joined(const std::vector<std::string>& names, const std::string& prefix = "") {
    std::string out;
    for (const auto& name : names)
        out += (out.empty() ? "" : ", ") + prefix + quote_identifier(name);
    return out;
}

// The order of the tests matters: 23505 and 42P01 have to be matched before their classes 23 and
// 42, which would give 400.
int status_for(const std::string& sqlstate, const std::string& role) {
    // Insufficient privilege: an anonymous caller may still get through by signing in, hence 401,
    // while a known one is refused with 403.
    if (sqlstate == "42501")
        return role == "anon" ? 401 : 403;
    if (sqlstate == "23505" || sqlstate == "23503")
        return 409;
    if (sqlstate == "42P01" || sqlstate == "42883")
        return 404;
    // A write inside a read-only transaction, which is how GET and HEAD run.
    if (sqlstate == "25006")
        return 405;
    if (pg::unavailable(sqlstate))
        return 503;
    const std::string klass = sqlstate.substr(0, 2);
    if (klass == "22" || klass == "23" || klass == "42" || klass == "21" || klass == "P0")
        return 400;
    if (klass == "28" || klass == "0L" || klass == "0P")
        return 403;
    // Also reached by 40001 and 40P01 once run_transaction has used up its attempts.
    return 500;
}

struct Caller {
    std::string role;
    json claims;
};

Caller authenticate(const Context& context, const httplib::Request& request) {
    // A bearer token wins; the apikey header is read only when there is none.
    const auto token = bearer_token(request);
    const std::string text = token ? *token : header(request, "apikey").value_or("");
    const auto verified = jwt::verify(text, context.config.jwt_secret, unix_now());
    if (verified.status == jwt::Status::expired)
        fail(401, "PGRST303", "JWT expired");
    if (verified.status != jwt::Status::valid)
        fail(401, "PGRST301", "JWT could not be verified");
    // The claim is tested first because reading a missing key of a const JSON object is undefined,
    // and a role that is not a string counts as none.
    const auto& role = verified.claims.contains("role") && verified.claims["role"].is_string()
                           ? verified.claims["role"].get<std::string>()
                           : std::string();
    // This role becomes the database role in run_transaction, so a correctly signed token naming
    // another role must stop here.
    if (role != "anon" && role != "authenticated" && role != "service_role")
        fail(401, "PGRST301", "JWT role is not allowed");
    return {role, verified.claims};
}

// The rows' JSON texts as one array, spaced as json_agg spaces it.
std::string json_array_of_rows(const pg::Result& result) {
    constexpr std::string_view separator = ", \n ";
    // Two for the brackets, then one separator per row, which is one more than needed; the buffer
    // does not have to grow while large answers are copied.
    std::size_t size = 2;
    for (int row = 0; row < result.rows(); ++row)
        size += result.view(row, 0).size() + separator.size();
    std::string body;
    body.reserve(size);
    body += '[';
    for (int row = 0; row < result.rows(); ++row) {
        if (row > 0)
            body += separator;
        body += result.view(row, 0);
    }
    body += ']';
    return body;
}

// Each statement numbers its placeholders from $1 within its own params.
struct Statement {
    std::string sql;
    std::vector<pg::Param> params;
};

// The request as one transaction under the caller's role and claims; `check` looks at the
// results before the commit and may still refuse them (the transaction is then rolled back).
// A deadlock or serialisation failure rolls everything back, so the transaction is simply run
// again, as PostgREST does; other errors go to the caller.
std::vector<pg::Result>
run_transaction(Context& context, const Caller& caller, const std::string& method,
                const std::vector<Statement>& statements,
                const std::function<void(const std::vector<pg::Result>&)>& check) {
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        try {
            // Both objects live inside the try block, so on an error the transaction rolls back
            // first, then the lease returns the connection, and only then does the handler run. A
            // retry starts with a fresh lease.
            auto lease = context.pool->acquire();
            pg::Transaction transaction(lease, method == "GET" || method == "HEAD");
            // The final true limits each setting to this transaction, so commit or rollback clears
            // it and the next user of the pooled connection does not inherit this caller's role.
            // It has to run before the statements, which depend on it.
            pg::exec(lease.get(),
                     "select set_config('role', $1, true), set_config('request.jwt.claims', $2, "
                     "true), set_config('request.method', $3, true)",
                     {caller.role, caller.claims.dump(), method}, pg::Wait::quick);
            std::vector<pg::Result> results;
            for (const auto& statement : statements)
                results.push_back(pg::exec(lease.get(), statement.sql, statement.params));
            // A RestError thrown here is not caught below, so it leaves through the transaction's
            // destructor, which rolls back.
            check(results);
            transaction.commit();
            return results;
        } catch (const pg::Error& error) {
            // 40001 is a serialisation failure and 40P01 a deadlock. The third failure in a row is
            // passed on.
            if (attempt == attempts || (error.sqlstate != "40001" && error.sqlstate != "40P01"))
                throw;
        }
    }
}

// What the hosted service answers when one object was asked for and the result holds another
// number of rows.
void require_one_row(long long rows) {
    if (rows != 1)
        fail(406, "PGRST116", "Cannot coerce the result to a single JSON object",
             "The result contains " + std::to_string(rows) + " rows");
}

void handle(Context& context, const httplib::Request& request, httplib::Response& response) {
    if (!check_body_size(request, response) || !check_api_key(context, request, response))
        return;
    // Declared outside the try block so the database error handler can still tell an anonymous
    // caller from a signed-in one.
    std::string role = "anon";
    try {
        const Caller caller = authenticate(context, request);
        role = caller.role;
        const std::string table_name = request.matches[1];
        // Only tables found in this map are reachable, and the SQL uses the name stored there.
        const auto found = context.tables.find(table_name);
        if (found == context.tables.end())
            fail(404, "PGRST205",
                 "Could not find the table 'public." + table_name + "' in the schema cache");
        const TableInfo& table = found->second;
        Query query = query_of(table, request.target);
        const std::string relation = "public." + quote_identifier(table.name);
        const Prefer prefer = parse_prefer(request);
        const std::string& method = request.method;
        const bool read = method == "GET" || method == "HEAD";
        if (!read && method != "POST" && method != "PATCH" && method != "DELETE") {
            response.set_header("Allow", "GET, HEAD, POST, PATCH, DELETE");
            fail(405, "PGRST117", "Unsupported HTTP method: " + method);
        }

        // `.single()` of the official clients: one object instead of an array, or 406.
        const bool singular =
            header(request, "Accept").value_or("").find("application/vnd.pgrst.object+json") !=
            std::string::npos;

        std::string sql;
        int status = 200;
        bool upsert = false;
        std::vector<Statement> statements;
        if (read) {
            // Taken before limit and offset add their values. With one filter they become $2 and
            // $3, but the count statement refers to $1 alone, and PostgreSQL rejects a statement
            // sent with more parameters than it uses.
            const std::size_t filter_params = query.params.size();
            // One JSON text per row, joined here: PostgreSQL 15's json_agg spends about twice as
            // long on large answers as row_to_json does.
            sql = "select row_to_json(_r)::text from (select " + query.select + " from " +
                  relation + " as _t" + where_clause(query);
            if (!query.order.empty()) {
                std::string order;
                for (const auto& term : query.order)
                    order += (order.empty() ? "" : ", ") + term;
                sql += " order by " + order;
            }
            if (query.limit)
                sql += " limit " + query.next_param(*query.limit) + "::bigint";
            if (query.offset)
                sql += " offset " + query.next_param(*query.offset) + "::bigint";
            sql += ") _r";
            if (prefer.count)
                statements.push_back(
                    {"select count(*) from " + relation + " as _t" + where_clause(query),
                     {query.params.begin(), query.params.begin() + filter_params}});
        } else if (method == "POST") {
            const json body = parse_body(request);
            const auto columns = insert_columns(table, body, query.columns);
            status = 201;
            upsert = prefer.merge_duplicates || prefer.ignore_duplicates;
            // No rows means nothing to insert, so the answer is given without going to the
            // database.
            if (body.is_array() && body.empty()) {
                if (prefer.representation)
                    send_json_text(response, status, "[]");
                else
                    response.status = status;
                return;
            }
            std::string insert = "insert into " + relation + " as _t ";
            // An empty object inserts one row of defaults; the column list below cannot be written
            // with no names in it.
            if (columns.empty() && body.is_object()) {
                insert += "default values";
            } else if (columns.empty()) {
                // As many rows of defaults as the array has objects.
                insert += "select from json_populate_recordset(null::" + relation + ", " +
                          query.next_param(body.dump()) + "::json)";
            } else {
                // Listing just the given columns lets the others take their defaults, whereas
                // json_populate_record would fill them with null. The whole body is one parameter,
                // and PostgreSQL converts each value to its column's type.
                insert += "(" + joined(columns) + ") select " + joined(columns) + " from " +
                          (body.is_array() ? "json_populate_recordset" : "json_populate_record") +
                          "(null::" + relation + ", " + query.next_param(body.dump()) + "::json)";
            }
            if (upsert) {
                const auto& target =
                    query.on_conflict.empty() ? table.primary_key : query.on_conflict;
                insert += " on conflict (" + joined(target) + ") do ";
                // With no columns there is nothing to assign, so a conflict can only be skipped.
                // If both resolutions were asked for, ignoring wins.
                if (prefer.ignore_duplicates || columns.empty()) {
                    insert += "nothing";
                } else {
                    std::string assignments;
                    for (const auto& column : columns)
                        assignments += (assignments.empty() ? "" : ", ") +
                                       quote_identifier(column) + " = excluded." +
                                       quote_identifier(column);
                    // "excluded" is the row that was proposed for insertion, so every column sent
                    // overwrites the stored one.
                    insert += "update set " + assignments;
                }
            }
            // Without the representation (and outside an upsert, whose status needs it) the
            // statement returns nothing, so only the write policies judge the new row.
            if (!prefer.representation && !upsert)
                sql = insert;
            else
                sql = "with _w as (" + insert + " returning _t.*, (_t.xmax = 0) as _inserted) " +
                      "select coalesce((select json_agg(_r) from (select " + joined(table.columns) +
                      " from _w) _r), '[]')::text, (select count(*) from _w), " +
                      "coalesce((select bool_or(_inserted) from _w), false)";
        } else if (method == "PATCH") {
            const json body = parse_body(request);
            const auto columns = body_columns(table, body);
            // Stops an update of the whole table before it is sent. Only filters count; a limit
            // does not satisfy the test.
            if (query.conditions.empty())
                fail(400, "21000", "UPDATE requires a WHERE clause");
            // An empty object changes nothing, and "set" cannot be followed by an empty list.
            if (columns.empty()) {
                send_json_text(response, 200, "[]");
                return;
            }
            std::string assignments;
            for (const auto& column : columns)
                assignments += (assignments.empty() ? "" : ", ") + quote_identifier(column) +
                               " = _v." + quote_identifier(column);
            // Appended after the filter values, so their numbers stay valid: with one filter, the
            // body is $2.
            const std::string body_param = query.next_param(body.dump());
            const std::string update = "update " + relation + " as _t set " + assignments +
                                       " from json_populate_record(null::" + relation + ", " +
                                       body_param + "::json) as _v" + where_clause(query);
            sql = prefer.representation
                      ? "with _w as (" + update + " returning _t.*) " +
                            "select coalesce(json_agg(_w), '[]')::text, count(*) from _w"
                      : update;
        } else if (method == "DELETE") {
            if (query.conditions.empty())
                fail(400, "21000", "DELETE requires a WHERE clause");
            const std::string remove = "delete from " + relation + " as _t" + where_clause(query);
            sql = prefer.representation
                      ? "with _w as (" + remove + " returning _t.*) " +
                            "select coalesce(json_agg(_w), '[]')::text, count(*) from _w"
                      : remove;
        }
        // The main statement goes in front of the count pushed earlier, so results[0] is the
        // answer itself and results[1], if there is one, the total.
        statements.insert(statements.begin(), {sql, query.params});

        // The number of rows the answer holds, for writes that return them.
        const auto written_rows = [&](const pg::Result& result) {
            // Column 1 holds the row count in each write that returns rows: the insert, the update
            // and the delete are all built that way.
            return std::stoll(result.text(0, 1));
        };
        // An upsert returns its rows even when the client did not ask for them, because the status
        // depends on them; they are then not sent.
        const bool returns_rows = !read && (prefer.representation || upsert);
        const auto results = run_transaction(
            context, caller, method, statements, [&](const std::vector<pg::Result>& results) {
                // A write asked for as one object is rolled back unless it touched one row,
                // whether or not the row is sent back.
                if (singular && !read)
                    require_one_row(returns_rows ? written_rows(results[0])
                                                 : results[0].affected());
            });
        const pg::Result& result = results[0];
        // xmax is 0 for a newly inserted row and set for one that was updated on conflict. One new
        // row is enough for 201; if all were merged or skipped, the status is 200.
        if (upsert && result.text(0, 2) != "t")
            status = 200;
        if (read) {
            const long long first = query.offset ? std::stoll(*query.offset) : 0;
            const std::string range =
                result.rows() > 0
                    ? std::to_string(first) + "-" + std::to_string(first + result.rows() - 1)
                    : std::string("*");
            response.set_header("Content-Range",
                                range + "/" + (prefer.count ? results[1].text(0, 0) : "*"));
        } else if (prefer.count && returns_rows) {
            response.set_header("Content-Range", "*/" + std::to_string(written_rows(result)));
        }
        // Writes end here with no body: 201 or 200 for POST, 204 for PATCH and DELETE.
        if (!read && !prefer.representation) {
            response.status = method == "POST" ? status : 204;
            return;
        }
        if (singular) {
            // A read has nothing to undo, so it is checked after the commit; a write was already
            // checked inside its transaction.
            if (read)
                require_one_row(result.rows());
            // A write's rows come as an array of the one row.
            std::string_view object = result.view(0, 0);
            // json_agg gives "[{...}]" for one row, so dropping the first and last characters
            // leaves the object.
            if (!read)
                object = object.substr(1, object.size() - 2);
            response.status = status;
            response.set_content(std::string(object),
                                 "application/vnd.pgrst.object+json; charset=utf-8");
            return;
        }
        // For HEAD the library sends the headers of this answer and leaves the body out.
        send_json_text(response, status, read ? json_array_of_rows(result) : result.text(0, 0));
    } catch (const RestError& error) {
        send_json(response, error.status,
                  {{"code", error.code},
                   {"message", error.message},
                   {"details", error.details},
                   {"hint", error.hint}});
    } catch (const pg::Error& error) {
        // Covers failures to get a connection as well: 08006 and PGRST003 both come out as 503.
        send_json(response, status_for(error.sqlstate, role),
                  {{"code", error.sqlstate},
                   {"message", error.what()},
                   {"details", error.details.empty() ? json(nullptr) : json(error.details)},
                   {"hint", error.hint.empty() ? json(nullptr) : json(error.hint)}});
    }
}

} // namespace

// Runs a target through the same parsing as a real request without touching a database, and
// returns the SQL pieces or the status and code of the refusal.
TableQueryCheck check_table_query(const TableInfo& table, const std::string& target) {
    TableQueryCheck check;
    try {
        const Query query = query_of(table, target);
        check.select = query.select;
        check.where = where_clause(query);
        check.order = query.order;
        // Copied in order, so the $n in where still match. Each value here came from next_param,
        // so none is null.
        for (const auto& param : query.params)
            check.params.push_back(param.value_or(""));
    } catch (const RestError& error) {
        check.status = error.status;
        check.code = error.code;
    }
    return check;
}

void register_rest(httplib::Server& server, Context& context) {
    // Holds the context by reference, so the context must outlive the server.
    const auto handler = [&context](const httplib::Request& request, httplib::Response& response) {
        handle(context, request, response);
    };
    // The library hands HEAD to the GET handler; PUT and OPTIONS reach the handler only to be
    // refused there, by name.
    const char* pattern = R"(/rest/v1/([^/]+))";
    // The pattern matches a single path segment, which handle reads as matches[1]; a path with a
    // further slash does not match.
    server.Get(pattern, handler);
    server.Put(pattern, handler);
    server.Options(pattern, handler);
    server.Post(pattern, handler);
    server.Patch(pattern, handler);
    server.Delete(pattern, handler);
}
