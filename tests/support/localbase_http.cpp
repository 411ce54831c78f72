/*
 * Sends requests to a fixture's server and turns each answer into an HttpReply. Every request goes
 * through send(), which adds the default headers; the other methods choose verb, target, token and
 * body. Address and keys are copied at construction, so the fixture must have started by then.
 */
#include "support/localbase_http.h"

#include <httplib.h>

LocalbaseHttp::LocalbaseHttp(const LocalbaseFixture& fixture)
    : m_url(fixture.url().toStdString()), m_anon_key(fixture.anon_key().toStdString()),
      m_service_key(fixture.service_key().toStdString()) {}

HttpReply LocalbaseHttp::send(const std::string& method, const std::string& target,
                              const std::string& token, const std::string& body,
                              const std::map<std::string, std::string>& headers) const {
    httplib::Client client(m_url);
    client.set_connection_timeout(10);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(30);
    httplib::Headers all = {{"apikey", m_anon_key},
                            {"Authorization", "Bearer " + (token.empty() ? m_anon_key : token)},
                            {"Accept", "application/json"},
                            {"X-Supabase-Api-Version", "2024-01-01"}};
    for (const auto& [name, value] : headers) {
        // The header container allows repeated names, so the default goes before the new value is
        // added. An empty value just removes it: {"apikey", ""} sends a request without a key.
        all.erase(name);
        if (!value.empty())
            all.emplace(name, value);
    }
    httplib::Request request;
    request.method = method;
    request.path = target;
    request.headers = all;
    if (method != "GET" && method != "HEAD") {
        request.body = body;
        request.headers.emplace("Content-Type", "application/json");
    }
    httplib::Result result = client.send(request);
    HttpReply reply;
    if (!result) {
        reply.text = "no answer: " + httplib::to_string(result.error());
        return reply;
    }
    reply.status = result->status;
    reply.text = result->body;
    for (const auto& [name, value] : result->headers) {
        std::string lower = name;
        for (auto& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // When a header is repeated, the last value wins.
        reply.headers[lower] = value;
    }
    // Parsing without exceptions marks bad or empty input as discarded, which becomes null here.
    reply.json = nlohmann::json::parse(reply.text, nullptr, false);
    if (reply.json.is_discarded())
        reply.json = nullptr;
    return reply;
}

HttpReply LocalbaseHttp::get(const std::string& target, const std::string& token) const {
    return send("GET", target, token);
}

HttpReply LocalbaseHttp::write(const std::string& method, const std::string& target,
                               const std::string& token, const nlohmann::json& body,
                               const std::string& prefer) const {
    // A null body is sent as no bytes rather than as the text "null". An empty `prefer` leaves the
    // header out, as send() drops empty values.
    return send(method, target, token, body.is_null() ? std::string() : body.dump(),
                {{"Prefer", prefer}});
}

nlohmann::json LocalbaseHttp::sign_up(const std::string& email, const std::string& password,
                                      const std::string& name) const {
    const HttpReply reply =
        send("POST", "/auth/v1/signup", {},
             nlohmann::json{{"email", email}, {"password", password}, {"data", {{"name", name}}}}
                 .dump());
    // The status is dropped; without an answer the result is null.
    return reply.json;
}

HttpReply LocalbaseHttp::sign_in(const std::string& email, const std::string& password) const {
    return send("POST", "/auth/v1/token?grant_type=password", {},
                nlohmann::json{{"email", email}, {"password", password}}.dump());
}

std::string url_encode(const std::string& value) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative char would give a negative index into HEX. "+" is
    // 0x2B, so 2 and 11 pick "%2B"; "é" in UTF-8 becomes "%C3%A9".
    for (const unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}
