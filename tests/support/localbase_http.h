#pragma once

#include "support/localbase_fixture.h"

#include <nlohmann/json.hpp>

#include <QTest>

#include <map>
#include <string>

// A plain HTTP client for talking to a LocalbaseFixture the way the hosted service's clients
// do, for the tests of localbase itself.
struct HttpReply {
    int status = 0;                             // 0 when the request never got an answer
    std::string text;                           // without an answer, why there was none
    nlohmann::json json;                        // the parsed body, null when it is not JSON
    std::map<std::string, std::string> headers; // by lower-case name
    std::string header(const std::string& lower_case_name) const {
        const auto found = headers.find(lower_case_name);
        return found == headers.end() ? std::string() : found->second;
    }
};

class LocalbaseHttp {
public:
    explicit LocalbaseHttp(const LocalbaseFixture& fixture);

    // Any method, HEAD included. `target` is the path with its raw query string; `token` is sent as
    // the bearer (the client key when empty). Extra headers override the defaults.
    HttpReply send(const std::string& method, const std::string& target,
                   const std::string& token = {}, const std::string& body = {},
                   const std::map<std::string, std::string>& headers = {}) const;

    HttpReply get(const std::string& target, const std::string& token = {}) const;
    // POST/PATCH/DELETE asking for the representation, as the program does.
    HttpReply write(const std::string& method, const std::string& target, const std::string& token,
                    const nlohmann::json& body = nullptr,
                    const std::string& prefer = "return=representation") const;

    // Signs up (confirmation off) and returns the session object.
    nlohmann::json sign_up(const std::string& email, const std::string& password = "secret-pw",
                           const std::string& name = "Tester") const;
    // The same with {"email","password"} to /token?grant_type=password.
    HttpReply sign_in(const std::string& email, const std::string& password) const;

    std::string anon_key() const { return m_anon_key; }
    std::string service_key() const { return m_service_key; }

private:
    std::string m_url;
    std::string m_anon_key;
    std::string m_service_key;
};

// Percent-encodes a query value the way the client must (so "+" goes out as %2B).
std::string url_encode(const std::string& value);

// Compares two values as JSON (either side may be a json, a string, a number, a container),
// printing both on failure.
#define JSON_COMPARE(actual, expected)                                                             \
    QCOMPARE(QString::fromStdString(nlohmann::json(actual).dump()),                                \
             QString::fromStdString(nlohmann::json(expected).dump()))
