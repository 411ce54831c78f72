// The backend client's reading of answers: error texts, bodies, sessions and token expiries
// come out of any bytes, or a BackendError does.
#include "db/replies.h"
#include "fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const long status = 400 + data[0] % 200;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const BackendError error = client::replies::error_from_reply(status, body);
    FUZZ_CHECK(error.status() == status && !error.message().isEmpty());

    client::replies::jwt_expiry(QString::fromUtf8(body));
    try {
        const nlohmann::json parsed = client::replies::parse_body(200, body);
        const qint64 now = 1'800'000'000;
        if (const auto session = client::replies::session_from(parsed, now)) {
            FUZZ_CHECK(!session->access_token.isEmpty() && !session->refresh_token.isEmpty());
            client::replies::is_near_expiry(*session, now);
        }
    } catch (const BackendError& refused) {
        FUZZ_CHECK(refused.status() == 200);
    }
    return 0;
}
