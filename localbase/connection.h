#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>

// Limits on what one client connection may cost the server.
struct ConnectionLimits {
    std::size_t request_bytes = 0;                     // request line, headers and body
    std::chrono::milliseconds receive{10000};          // a whole request, from its first byte
    std::chrono::milliseconds receive_when_busy{1000}; // the same while workers run short
    std::chrono::milliseconds keep_alive{3000};        // idle wait for the next request
    std::chrono::milliseconds idle_when_busy{100};     // the same while workers run short
    // An answer must be taken within its limit, or at the minimum rate when it is larger.
    std::chrono::milliseconds answer{10000};
    std::chrono::milliseconds answer_when_busy{1000};
    std::size_t answer_bytes_per_second = 1 << 20;
    int max_requests = 1000; // per connection
    int reserve = 2;         // workers kept free for new requests
};

class Workers;
class ClientStream;

// The HTTP server with our own connection loop in place of the library's: a request must
// arrive whole within a deadline and a byte budget however its body is framed, its answer must
// be taken within a deadline, a connection that waits idle gives its worker up while other
// connections wait for one, and a connection whose request was refused half-read is closed.
// Range headers never reach the library (answers are whole), and a body in any encoding but
// identity is refused unread: the library would inflate it in memory without limit.
class GuardedServer : public httplib::Server {
public:
    GuardedServer(int threads, ConnectionLimits limits);

    // Lets `backlog` connections wait for accept once bound (the library asks for 5): beyond
    // it, connection attempts are dropped and retried by the client a second later.
    bool set_listen_backlog(int backlog);

    // Why the request being answered on the calling thread could not be read whole.
    enum class ReadFault { none, too_large, too_slow, encoded };
    static ReadFault current_read_fault();

private:
    bool process_and_close_socket(socket_t sock) override;
    void serve(ClientStream& stream);

    ConnectionLimits m_limits;
    std::atomic<Workers*> m_workers{nullptr};
    std::atomic<long long> m_failed_connections{0};
};
