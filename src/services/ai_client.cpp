/*
 * Sends one user message to a messages API over HTTP and returns the first text block of the
 * answer. create_message checks the key, builds the JSON once and loops: send_once makes one
 * blocking attempt, should_retry judges its outcome and retry_delay sets the pause before the
 * next. Settings are shared by all threads behind a mutex and copied at the start of each call, so
 * a later set_transport does not affect a call already past that point. Failures leave as
 * exceptions, and the calling thread is blocked throughout, pauses included.
 */
#include "services/ai_client.h"

#include "config.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ai_client {
namespace {

constexpr char DEFAULT_BASE_URL[] = "https://api.anthropic.com";
constexpr char API_VERSION[] = "2023-06-01";
// Counts the attempts after the first, so one call sends at most three requests.
constexpr int MAX_RETRIES = 2;
constexpr double INITIAL_RETRY_DELAY = 0.5;
constexpr double MAX_RETRY_DELAY = 8.0;
// In seconds. A longer wait asked for by the server is not cut down to this; it is ignored in
// favour of the computed backoff.
constexpr double MAX_RETRY_AFTER = 60.0;

std::mutex transport_mutex;

// Returns a reference to the shared settings, so callers must hold transport_mutex for as long as
// they use it.
Transport& current_transport() {
    static Transport instance;
    return instance;
}

struct Response {
    long status = 0;
    QByteArray body;
    QByteArray retry_after_ms;
    QByteArray retry_after;
};

// The outcome of one attempt: an answer, or the transport failure that prevented one.
struct Attempt {
    // Empty both on a time-out and on other transport failures; timed_out tells the two apart.
    std::optional<Response> response;
    bool timed_out = false;
};

// curl may deliver the body in several pieces, so each is appended. Returning any number other
// than the bytes received would make curl abort the transfer.
size_t append_body(char* data, size_t size, size_t count, void* target) {
    static_cast<Response*>(target)->body.append(data, qsizetype(size * count));
    return size * count;
}

// curl calls this once per header line, including the status line and the blank line at the end;
// those match neither name. Names are lowercased first because HTTP header names ignore case.
size_t read_header(char* data, size_t size, size_t count, void* target) {
    auto* response = static_cast<Response*>(target);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "retry-after-ms")
            response->retry_after_ms = value;
        else if (name == "retry-after")
            response->retry_after = value;
    }
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

Attempt send_once(const QByteArray& url, const QByteArray& key, const std::string& body,
                  const Transport& transport) {
    // Global initialisation has to happen before any handle is made, and call_once keeps
    // simultaneous first calls from running it twice.
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return {};
    curl_slist* raw_headers = nullptr;
    // curl_slist_append copies the string, so these temporary arrays may go away after the loop.
    for (const QByteArray& header :
         {QByteArray("x-api-key: ") + key, QByteArray("anthropic-version: ") + API_VERSION,
          QByteArray("content-type: application/json"), QByteArray("accept: application/json")})
        raw_headers = curl_slist_append(raw_headers, header.constData());
    // curl keeps only a pointer to the list, so it must stay alive until the transfer has
    // finished.
    std::unique_ptr<curl_slist, SlistDeleter> headers(raw_headers);

    Response response;
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its time-outs, which is needed when requests run on
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    // Setting this option makes the request a POST. curl does not copy the data, so body must
    // outlive the transfer; the explicit size spares curl from looking for a terminating zero.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    const QByteArray user_agent = QByteArray("Quillmark/") + config::APP_VERSION;
    curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.constData());
    // Limits the whole transfer, connecting included, while the next option limits the connection
    // phase alone.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(transport.timeout.count()));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(transport.connect_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, read_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &response);

    const CURLcode code = curl_easy_perform(handle);
    // Whatever part of the answer arrived before the failure is dropped, so a response present in
    // an Attempt is always a completed one.
    if (code == CURLE_OPERATION_TIMEDOUT)
        return {std::nullopt, true};
    if (code != CURLE_OK)
        return {};
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    return {response, false};
}

// A missing response counts as temporary, as do 408, 409, 429 and the 5xx range. Others, such as
// 400 or 401, would fail the same way again and end the call at once.
bool should_retry(const Attempt& attempt) {
    if (!attempt.response)
        return true;
    const long status = attempt.response->status;
    return status == 408 || status == 409 || status == 429 || status >= 500;
}

// Gives the wait the server asked for in seconds, or nothing if neither header is readable. The
// millisecond header wins: "1500" gives 1.5 even beside a retry-after of "20". If it is not a
// number, retry-after is tried as seconds and then as a date.
std::optional<double> retry_after_seconds(const QByteArray& retry_after_ms,
                                          const QByteArray& retry_after) {
    bool ok = false;
    if (!retry_after_ms.isEmpty()) {
        const double ms = retry_after_ms.toDouble(&ok);
        if (ok)
            return ms / 1000.0;
    }
    if (retry_after.isEmpty())
        return std::nullopt;
    const double seconds = retry_after.toDouble(&ok);
    if (ok)
        return seconds;
    // An HTTP date ends in "GMT", which Qt's RFC 2822 reader does not take as a zone.
    QString date = QString::fromLatin1(retry_after);
    if (date.endsWith(QLatin1String(" GMT")))
        date = date.chopped(4) + QLatin1String(" +0000");
    const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!when.isValid())
        return std::nullopt;
    // A date already past gives a negative number, which retry_delay rejects.
    return double(QDateTime::currentDateTimeUtc().msecsTo(when)) / 1000.0;
}

QString failure_text(const Attempt& attempt) {
    if (attempt.timed_out)
        return QStringLiteral("Request timed out.");
    if (!attempt.response)
        return QStringLiteral("Connection error.");
    return QStringLiteral("Error code: %1 - %2")
        .arg(attempt.response->status)
        .arg(QString::fromUtf8(attempt.response->body));
}

} // namespace

QString messages_url() {
    QString base = qEnvironmentVariable("ANTHROPIC_BASE_URL").trimmed();
    if (base.isEmpty())
        base = QString::fromLatin1(DEFAULT_BASE_URL);
    while (base.endsWith('/'))
        base.chop(1);
    // The key goes wherever this points: never in clear text to another machine.
    if (!config::https_or_loopback(base))
        throw ConfigError(QStringLiteral("ANTHROPIC_BASE_URL must be an https:// address (or "
                                         "http:// on this machine)."));
    return base + QStringLiteral("/v1/messages");
}

// The retry number starts at 1. A server wait above 0 and up to 60 seconds is used as it is;
// otherwise the base doubles from 0.5 seconds up to 8, and random_unit, from 0 to 1, takes off up
// to a quarter so that clients do not retry in step. For retry 2 the base is 1 second, and a
// random_unit of 0.4 gives 900 ms.
std::chrono::milliseconds retry_delay(int retry, const QByteArray& retry_after_ms,
                                      const QByteArray& retry_after, double random_unit) {
    const std::optional<double> asked = retry_after_seconds(retry_after_ms, retry_after);
    double seconds = 0;
    if (asked && *asked > 0 && *asked <= MAX_RETRY_AFTER) {
        seconds = *asked;
    } else {
        const double base =
            std::min(INITIAL_RETRY_DELAY * std::pow(2.0, std::max(retry - 1, 0)), MAX_RETRY_DELAY);
        seconds = base * (1.0 - 0.25 * random_unit);
    }
    // Adding 0.5 before the cut to an integer rounds to the nearest millisecond.
    return std::chrono::milliseconds(qint64(seconds * 1000.0 + 0.5));
}

// Hands back the settings it replaced, so a caller can restore them later.
Transport set_transport(const Transport& transport) {
    std::lock_guard lock(transport_mutex);
    Transport previous = current_transport();
    current_transport() = transport;
    return previous;
}

Transport transport() {
    std::lock_guard lock(transport_mutex);
    return current_transport();
}

QString first_text_block(long status, const QByteArray& body) {
    // The last argument turns parse exceptions off; bad JSON comes back as a discarded value,
    // tested next.
    const auto json =
        nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw ApiError(QStringLiteral("The AI service sent a response that is not a JSON object."),
                       int(status));
    const auto content = json.find("content");
    // Blocks of other types are skipped, and text blocks after the first are not read. An empty
    // text still counts as found.
    if (content != json.end() && content->is_array())
        for (const auto& block : *content)
            if (block.is_object() && block.contains("type") && block["type"] == "text" &&
                block.contains("text") && block["text"].is_string())
                return QString::fromStdString(block["text"].get<std::string>());
    throw AiError(QStringLiteral("The AI service's response contained no text."));
}

QString create_message(const MessageRequest& request) {
    // Read at each call: the environment may have been filled from .env after start.
    const QByteArray key = qgetenv("ANTHROPIC_API_KEY");
    if (key.trimmed().isEmpty())
        throw ConfigError(QStringLiteral(
            "No AI key: set ANTHROPIC_API_KEY in the environment or in the .env file."));

    const nlohmann::ordered_json body = {
        {"model", request.model.toStdString()},
        {"max_tokens", request.max_tokens},
        {"system", request.system.toStdString()},
        {"messages", nlohmann::ordered_json::array(
                         {{{"role", "user"}, {"content", request.user_message.toStdString()}}})},
    };
    const std::string payload = body.dump();
    const QByteArray url = messages_url().toUtf8();
    const Transport settings = transport();

    // Only a 2xx answer returns. Here retry counts the retries already made, so the test at 2
    // stops after the third attempt, and retry + 1 is the number of the one about to be waited
    // for.
    for (int retry = 0;; ++retry) {
        const Attempt attempt = send_once(url, key, payload, settings);
        if (attempt.response && attempt.response->status >= 200 && attempt.response->status < 300)
            return first_text_block(attempt.response->status, attempt.response->body);
        // Status 0 in the exception means that no HTTP answer was received.
        if (retry >= MAX_RETRIES || !should_retry(attempt))
            throw ApiError(failure_text(attempt),
                           attempt.response ? int(attempt.response->status) : 0);
        const auto delay =
            attempt.response
                ? retry_delay(retry + 1, attempt.response->retry_after_ms,
                              attempt.response->retry_after,
                              QRandomGenerator::global()->generateDouble())
                : retry_delay(retry + 1, {}, {}, QRandomGenerator::global()->generateDouble());
        // A sleep function in the settings replaces the real pause, so the loop can run without
        // waiting.
        if (settings.sleep)
            settings.sleep(delay);
        else
            std::this_thread::sleep_for(delay);
    }
}

} // namespace ai_client
