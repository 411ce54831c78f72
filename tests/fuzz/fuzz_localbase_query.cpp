// localbase's reading of a table request's target (path, query string, filters, select,
// order, paging): any target is understood or refused with 400, and no byte of it reaches the
// SQL text except through a parameter.
#include "fuzz/fuzz_check.h"
#include "server.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

const TableInfo& topics() {
    static const TableInfo table = [] {
        TableInfo info;
        info.name = "topics";
        info.columns = {"id", "user_id", "name", "description", "created_at"};
        info.column_set = {info.columns.begin(), info.columns.end()};
        info.primary_key = {"id"};
        return info;
    }();
    return table;
}

// The characters the SQL pieces are built from: quoted catalogue names, operators,
// placeholders and keywords.
bool built_from_catalogue(std::string_view sql) {
    constexpr std::string_view allowed = "abcdefghijklmnopqrstuvwxyz_0123456789\"., $()=<>!*";
    return sql.find_first_not_of(allowed) == std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string target =
        "/rest/v1/topics" + std::string(reinterpret_cast<const char*>(data), size);
    const TableQueryCheck check = check_table_query(topics(), target);
    if (check.status != 200) {
        FUZZ_CHECK(check.status == 400 && !check.code.empty());
        return 0;
    }
    FUZZ_CHECK(built_from_catalogue(check.select));
    FUZZ_CHECK(built_from_catalogue(check.where));
    for (const auto& term : check.order)
        FUZZ_CHECK(built_from_catalogue(term));
    for (const auto& param : check.params)
        FUZZ_CHECK(param.find('\0') == std::string::npos);
    return 0;
}
