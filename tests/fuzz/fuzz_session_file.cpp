// The session file reader: any content is read or refused, and what it reads writes back to
// the same tokens.
#include "fuzz/fuzz_check.h"
#include "services/session_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto tokens = session_file::parse(content);
    if (tokens) {
        const auto again = session_file::parse(session_file::serialize(*tokens));
        FUZZ_CHECK(again && *again == *tokens);
    }
    return 0;
}
