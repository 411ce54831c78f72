// localbase's check of a JSON request body: the nesting limit it enforces on the text is the
// nesting of the value the JSON parser reads, and a body within it writes back out.
#include "fuzz/fuzz_check.h"
#include "server.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Without recursion: the deepest array or object, the outermost counting 1.
int depth_of(const nlohmann::json& value) {
    int deepest = 0;
    std::vector<std::pair<const nlohmann::json*, int>> pending = {{&value, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        deepest = std::max(deepest, depth);
        for (const auto& child : *node)
            pending.emplace_back(&child, depth + 1);
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool within = json_nesting_within(text, MAX_JSON_DEPTH);
    const nlohmann::json body = parse_json_text(text);
    if (body.is_discarded())
        return 0;
    FUZZ_CHECK(within == (depth_of(body) <= MAX_JSON_DEPTH));
    if (within)
        FUZZ_CHECK(nlohmann::json::parse(body.dump()) == body);
    return 0;
}
