/*
 * Builds and checks signed tokens of three dot-separated base64url parts: header, claims and an
 * HMAC-SHA256 over the first two. `sign` encodes the JSON and appends the signature. `verify`
 * splits the token, recomputes the signature over the received text, and hands back claims only
 * once it matches. The encoding and digest helpers keep no state between calls. A bad token is
 * reported through the returned status, while a failure inside OpenSSL is thrown.
 */
#include "jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace jwt {

namespace {

// A character's position is its 6-bit value, so this order must stay in step with the offsets in
// `decode_char`.
constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Inverse of `ALPHABET`; -1 marks a character outside it, including the '=' of padded base64, so
// padded text does not decode.
int decode_char(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '-')
        return 62;
    if (c == '_')
        return 63;
    return -1;
}

} // namespace

// Writes no padding: one left-over byte becomes two characters and two become three, so "Ma" gives
// "TWE". Empty input gives an empty string.
std::string base64url_encode(std::string_view data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Adding to `i` rather than subtracting from the unsigned size keeps the test right for inputs
    // shorter than three bytes.
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                           (static_cast<unsigned char>(data[i + 1]) << 8) |
                           static_cast<unsigned char>(data[i + 2]);
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
        out += ALPHABET[v & 63];
    }
    if (i + 1 == data.size()) {
        const unsigned v = static_cast<unsigned char>(data[i]) << 16;
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
    } else if (i + 2 == data.size()) {
        const unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                           (static_cast<unsigned char>(data[i + 1]) << 8);
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
    }
    return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
    // A single left-over character carries 6 bits, too few for a byte, so no encoder produces this
    // length.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const int v = decode_char(c);
        if (v < 0)
            return std::nullopt;
        // Old bits may shift out at the top of the unsigned buffer without harm, since at most the
        // lowest 12 are still needed.
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        // For "TWE" the bit count runs 6, 12 (emit 'M', 4 left), 10 (emit 'a', 2 left); the last 2
        // bits are dropped unchecked.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

// Returns the 32 raw digest bytes, not text; callers encode them before putting them in a token.
std::string hmac_sha256(std::string_view key, std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data(),
              &length))
        throw std::runtime_error("HMAC-SHA256 failed");
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

std::string sha256_hex(std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr))
        throw std::runtime_error("SHA-256 failed");
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 15];
    }
    return out;
}

std::string random_token(std::size_t bytes) {
    std::string raw(bytes, '\0');
    // Anything but 1 means the buffer was not filled with random bytes, so it must not be encoded
    // and returned.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("no random bytes available");
    return base64url_encode(raw);
}

std::string sign(const nlohmann::json& claims, std::string_view secret) {
    static const std::string header = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
    // `dump` throws if a string in the claims is not valid UTF-8.
    const std::string signing_input = header + "." + base64url_encode(claims.dump());
    return signing_input + "." + base64url_encode(hmac_sha256(secret, signing_input));
}

// The result starts as invalid with no claims, and the early returns before the expiry check rely
// on that.
Verified verify(std::string_view token, std::string_view secret, long long now) {
    Verified result;
    const auto first = token.find('.');
    const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
    // Exactly two dots are required; a missing first dot carries through `second` as npos.
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
        return result;
    const auto header_text = base64url_decode(token.substr(0, first));
    const auto payload_text = base64url_decode(token.substr(first + 1, second - first - 1));
    if (!header_text || !payload_text)
        return result;
    // Compare the encoded text: a decoder ignores the last character's unused bits, so two
    // different signature texts could otherwise verify as one.
    const std::string_view signature = token.substr(second + 1);
    // Hashing the token's own text means the JSON never has to be serialized again in the same key
    // order.
    const std::string expected = base64url_encode(hmac_sha256(secret, token.substr(0, second)));
    // The sizes must agree first, because the constant-time comparison reads `expected.size()`
    // bytes from both sides.
    if (signature.size() != expected.size() ||
        CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) != 0)
        return result;
    // With exceptions off, malformed JSON yields a discarded value, which fails the object test.
    const auto header = nlohmann::json::parse(*header_text, nullptr, false);
    if (!header.is_object() || !header.contains("alg") || header["alg"] != "HS256")
        return result;
    auto claims = nlohmann::json::parse(*payload_text, nullptr, false);
    if (!claims.is_object())
        return result;
    // A token without `exp` does not expire.
    if (claims.contains("exp")) {
        if (!claims["exp"].is_number())
            return result;
        // The expiry second itself counts as expired: `exp` 1000 with `now` 1000 is refused.
        // Claims still accompany this result, so callers must look at the status before relying on
        // them.
        if (claims["exp"].get<double>() <= static_cast<double>(now)) {
            result.status = Status::expired;
            result.claims = std::move(claims);
            return result;
        }
    }
    result.status = Status::valid;
    result.claims = std::move(claims);
    return result;
}

} // namespace jwt
