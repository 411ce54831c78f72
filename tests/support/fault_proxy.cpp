#include "support/fault_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <thread>

struct FaultProxy::State {
    int target_port = 0;
    int port = 0;
    std::atomic<int> listener{-1};
    std::atomic<bool> stopping{false};
    std::atomic<Mode> mode{Mode::Pass};
    std::atomic<int> delay_ms{0};
    std::atomic<int> accepted{0};
    // Bumped by drop_connections(): a connection of an older generation closes.
    std::atomic<int> generation{0};
    std::mutex mutex;
    std::list<std::thread> threads;
    std::thread acceptor;

    int listen_on(int wanted_port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Lets the same port be bound again after Refuse while old connections still linger in the
        // kernel.
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(wanted_port));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 64) != 0) {
            ::close(fd);
            return -1;
        }
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        // With port 0 the kernel picks one; keeping it lets accept_loop() reopen the same port, so
        // url() stays valid.
        port = ntohs(address.sin_port);
        return fd;
    }

    void accept_loop() {
        while (!stopping) {
            const bool refusing = mode == Mode::Refuse;
            if (refusing && listener >= 0) {
                ::close(listener.exchange(-1));
            } else if (!refusing && listener < 0) {
                listener = listen_on(port);
            }
            // True while refusing, and also when the port could not be reopened, which is then
            // tried again after 10 ms.
            if (listener < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            pollfd wait{listener, POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            const int client = ::accept(listener, nullptr, nullptr);
            if (client < 0)
                continue;
            ++accepted;
            std::lock_guard lock(mutex);
            threads.emplace_back([this, client] { serve(client); });
        }
        if (listener >= 0)
            ::close(listener.exchange(-1));
    }

    int connect_target() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(target_port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    void serve(int client) {
        // A connection born in generation 3 ends once drop_connections() makes it 4.
        const int born = generation;
        // When the target cannot be reached the loop is skipped and the client, already accepted,
        // is closed at once.
        const int upstream = connect_target();
        bool answered = false;
        char buffer[16384];
        while (upstream >= 0 && !stopping && generation == born) {
            // A stalled connection leaves the answer unread rather than spinning on it.
            pollfd fds[2] = {{client, POLLIN, 0},
                             {upstream, short(mode == Mode::Stall ? 0 : POLLIN), 0}};
            if (::poll(fds, 2, 20) <= 0)
                continue;
            // Hang-ups and errors go through recv() as well, whose result of 0 or less ends the
            // relay.
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                // A stalled network takes the request and sends nothing back.
                if (mode != Mode::Stall && ::send(upstream, buffer, size_t(n), MSG_NOSIGNAL) < 0)
                    break;
            }
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(upstream, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                // Applies to each chunk read, not to the whole answer: 40000 bytes need at least
                // three reads of up to 16384, so a delay of 100 ms adds at least 300 ms.
                if (mode == Mode::Delay)
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load()));
                // Half of the first chunk goes out, say 500 of 1000 bytes, before the connection
                // closes, so the client gets a truncated answer.
                if (mode == Mode::Cut && !answered) {
                    ::send(client, buffer, size_t(n / 2), MSG_NOSIGNAL);
                    break;
                }
                answered = true;
                if (::send(client, buffer, size_t(n), MSG_NOSIGNAL) < 0)
                    break;
            }
        }
        if (upstream >= 0)
            ::close(upstream);
        ::close(client);
    }
};

FaultProxy::FaultProxy(int target_port) : m_state(std::make_shared<State>()) {
    m_state->target_port = target_port;
    m_state->listener = m_state->listen_on(0);
    if (m_state->listener >= 0)
        m_state->acceptor = std::thread([state = m_state] { state->accept_loop(); });
}

FaultProxy::~FaultProxy() {
    // The acceptor is told to stop and joined first, so no thread is added to the list while its
    // threads are being joined.
    m_state->stopping = true;
    if (m_state->acceptor.joinable())
        m_state->acceptor.join();
    std::lock_guard lock(m_state->mutex);
    for (std::thread& thread : m_state->threads)
        thread.join();
}

bool FaultProxy::ok() const {
    return m_state->acceptor.joinable();
}

int FaultProxy::port() const {
    return m_state->port;
}

QString FaultProxy::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_state->port);
}

void FaultProxy::set_mode(Mode mode, int delay_ms) {
    // Stored before the mode, so a connection that sees Delay also reads its new duration.
    m_state->delay_ms = delay_ms;
    m_state->mode = mode;
    // Refused from now on, not from the acceptor's next turn.
    if (mode == Mode::Refuse && m_state->listener >= 0)
        ::close(m_state->listener.exchange(-1));
    // A kept-alive connection would carry on as before: the new network starts afresh.
    drop_connections();
}

void FaultProxy::drop_connections() {
    // Only marks connections as outdated; each closes itself in serve(), so some may still be open
    // on return.
    ++m_state->generation;
}

int FaultProxy::accepted() const {
    return m_state->accepted;
}
