// localbase's JWT reading: any token is judged without a crash or an exception; a token that
// carries a correct signature over any header and claims is judged by those alone.
#include "fuzz/fuzz_check.h"
#include "jwt.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

constexpr std::string_view SECRET = "fuzzing-secret-of-at-least-32-characters";
constexpr long long NOW = 1'800'000'000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        const jwt::Verified verified = jwt::verify(rest, SECRET, NOW);
        FUZZ_CHECK(verified.status == jwt::Status::invalid || verified.claims.is_object());
        if (const auto decoded = jwt::base64url_decode(rest))
            FUZZ_CHECK(jwt::base64url_decode(jwt::base64url_encode(*decoded)) == decoded);
        return 0;
    }
    // Header and claims texts of our choosing, signed with the server's secret.
    const auto newline = rest.find('\n');
    const std::string_view header = rest.substr(0, newline);
    const std::string_view claims =
        newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    const std::string signing_input =
        jwt::base64url_encode(header) + "." + jwt::base64url_encode(claims);
    const std::string token =
        signing_input + "." + jwt::base64url_encode(jwt::hmac_sha256(SECRET, signing_input));
    const jwt::Verified verified = jwt::verify(token, SECRET, NOW);
    const auto header_json = nlohmann::json::parse(header, nullptr, false);
    const auto claims_json = nlohmann::json::parse(claims, nullptr, false);
    const bool well_formed = header_json.is_object() && header_json.contains("alg") &&
                             header_json["alg"] == "HS256" && claims_json.is_object();
    if (!well_formed)
        FUZZ_CHECK(verified.status == jwt::Status::invalid);
    else if (!claims_json.contains("exp"))
        FUZZ_CHECK(verified.status == jwt::Status::valid && verified.claims == claims_json);
    else
        FUZZ_CHECK(verified.status != jwt::Status::invalid || !claims_json["exp"].is_number());
    return 0;
}
