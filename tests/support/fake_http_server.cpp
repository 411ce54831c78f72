/*
 * Runs an httplib server on a thread of its own and lets the test script it from another. The
 * constructor returns once the server is listening or has been given up on; after that each GET or
 * POST goes through State::handle, which records the request, picks an answer and may hold it
 * back. One mutex guards the script, the recorded requests and the stop flag, as the test and the
 * handlers touch them from different threads.
 */
#include "support/fake_http_server.h"

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

struct FakeHttpServer::State {
    httplib::Server server;
    std::thread thread;
    int port = -1;
    mutable std::mutex mutex;
    std::condition_variable stopping;
    bool stopped = false;
    std::map<QByteArray, std::deque<Response>> queued;
    std::map<QByteArray, Response> standing;
    QList<Request> requests;

    void handle(const httplib::Request& request, httplib::Response& answer) {
        Request recorded;
        recorded.method = QByteArray::fromStdString(request.method);
        recorded.path = QByteArray::fromStdString(request.path);
        // Lower-casing makes lookups independent of the sender's spelling; of a repeated header
        // the map keeps only the last value.
        for (const auto& [name, value] : request.headers)
            recorded.headers.insert(QByteArray::fromStdString(name).toLower(),
                                    QByteArray::fromStdString(value));
        recorded.body = QByteArray::fromStdString(request.body);

        // Stands when the path has neither a queued nor a standing response.
        Response response{404, "{}", "application/json", {}, 0};
        {
            std::unique_lock lock(mutex);
            requests.append(recorded);
            auto queue = queued.find(recorded.path);
            // A drained queue stays in the map, so emptiness is checked too: with A queued and B
            // standing, three requests get A, B, B.
            if (queue != queued.end() && !queue->second.empty()) {
                response = queue->second.front();
                queue->second.pop_front();
            } else if (auto found = standing.find(recorded.path); found != standing.end()) {
                response = found->second;
            }
            // Waiting releases the mutex, so other requests and requests() proceed meanwhile, and
            // the held request is already on record.
            if (response.delay_ms > 0)
                stopping.wait_for(lock, std::chrono::milliseconds(response.delay_ms),
                                  [this] { return stopped; });
        }
        answer.status = response.status;
        for (auto it = response.headers.cbegin(); it != response.headers.cend(); ++it)
            answer.set_header(it.key().toStdString(), it.value().toStdString());
        answer.set_content(response.body.toStdString(), response.content_type.toStdString());
    }
};

FakeHttpServer::FakeHttpServer() : m_state(std::make_unique<State>()) {
    State* state = m_state.get();
    const auto handler = [state](const httplib::Request& request, httplib::Response& answer) {
        state->handle(request, answer);
    };
    state->server.Get(".*", handler);
    state->server.Post(".*", handler);
    // Binding comes before the thread starts, so the port is known here without any exchange
    // between threads.
    state->port = state->server.bind_to_any_port("127.0.0.1");
    if (state->port > 0) {
        state->thread = std::thread([state] { state->server.listen_after_bind(); });
        for (int waited = 0; !state->server.is_running() && waited < 5000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!state->server.is_running())
            state->port = -1;
    }
}

FakeHttpServer::~FakeHttpServer() {
    {
        std::lock_guard lock(m_state->mutex);
        // Set under the mutex so that a handler between testing the flag and going to sleep cannot
        // miss the wake-up; its delay would otherwise hold up the join.
        m_state->stopped = true;
    }
    m_state->stopping.notify_all();
    m_state->server.stop();
    if (m_state->thread.joinable())
        m_state->thread.join();
}

bool FakeHttpServer::ok() const {
    return m_state->port > 0;
}

int FakeHttpServer::port() const {
    return m_state->port;
}

QString FakeHttpServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_state->port);
}

void FakeHttpServer::enqueue(const QByteArray& path, const Response& response) {
    std::lock_guard lock(m_state->mutex);
    m_state->queued[path].push_back(response);
}

void FakeHttpServer::set_response(const QByteArray& path, const Response& response) {
    std::lock_guard lock(m_state->mutex);
    m_state->standing[path] = response;
}

QList<FakeHttpServer::Request> FakeHttpServer::requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}
