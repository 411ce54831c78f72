#pragma once

#include "errors.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

// A minimal client for the Anthropic Messages API over libcurl: one blocking request per call,
// with the official clients' retry policy. Holds no connection between calls.
namespace ai_client {

// A failed request: an HTTP error status, a refused connection or a time-out. `what()` is the
// text of the official clients' errors ("Error code: 401 - {...}", "Connection error.",
// "Request timed out."); `status()` is 0 when no HTTP answer arrived.
class ApiError : public AiError {
public:
    explicit ApiError(const QString& message, int status = 0)
        : AiError(message), m_status(status) {}

    int status() const { return m_status; }

private:
    int m_status;
};

struct MessageRequest {
    QString model;
    int max_tokens = 0;
    QString system;
    QString user_message;
};

// Sends one message-creation request and returns the text of the response's first text block,
// as sent. The key comes from ANTHROPIC_API_KEY at each call: without one, a ConfigError is
// raised before anything is sent. A response without a text block raises AiError; a failed
// request raises ApiError after the retries.
QString create_message(const MessageRequest& request);

// "{base}/v1/messages" with the base from ANTHROPIC_BASE_URL (a path prefix is kept), else the
// public API. Raises ConfigError for a base that is neither https nor http to this machine.
QString messages_url();

// Seconds to wait before retry number `retry` (1 or 2): the server's retry-after-ms or
// retry-after (seconds or an HTTP date) when it lies in (0, 60] seconds, else 0.5 s doubling per
// retry, shortened by up to a quarter with `random_unit` in [0, 1).
std::chrono::milliseconds retry_delay(int retry, const QByteArray& retry_after_ms,
                                      const QByteArray& retry_after, double random_unit);

// The text of the first text block of a 2xx answer; raises ApiError for a body that is not a
// JSON object and AiError for one without a text block.
QString first_text_block(long status, const QByteArray& body);

// Transport knobs, process-wide. Tests shorten the time-outs and replace the back-off sleep.
struct Transport {
    std::chrono::milliseconds timeout{60000};
    std::chrono::milliseconds connect_timeout{5000};
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Returns the previous transport.
Transport set_transport(const Transport& transport);
Transport transport();

} // namespace ai_client
