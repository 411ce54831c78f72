// The .env parser: whatever the file holds, only well-formed names come out.
#include "config.h"
#include "fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>

// Passes the raw input to config::parse_dotenv and checks each name and value it returns.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const auto& [name, value] : config::parse_dotenv(content)) {
        FUZZ_CHECK(!name.isEmpty() && !name.front().isDigit());
        for (const QChar c : name)
            FUZZ_CHECK(c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_')));
        // An invalid byte can decode to U+FFFD, which takes three bytes in UTF-8, hence the
        // factor.
        FUZZ_CHECK(value.toUtf8().size() <= content.size() * 3);
    }
    return 0;
}
