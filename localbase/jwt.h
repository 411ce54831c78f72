#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// HS256 JSON Web Tokens, as the hosted service signs its access tokens and API keys.
namespace jwt {

std::string base64url_encode(std::string_view data);
std::optional<std::string> base64url_decode(std::string_view text);
std::string hmac_sha256(std::string_view key, std::string_view data);
std::string sha256_hex(std::string_view data);
// Cryptographically random bytes, base64url-encoded.
std::string random_token(std::size_t bytes);

std::string sign(const nlohmann::json& claims, std::string_view secret);

enum class Status { valid, invalid, expired };

struct Verified {
    Status status = Status::invalid;
    nlohmann::json claims;
};

// Checks the header, the signature and, when present, `exp` against `now` (Unix seconds).
Verified verify(std::string_view token, std::string_view secret, long long now);

} // namespace jwt
