#include "connection.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// When the connection that the calling worker serves was accepted.
thread_local Clock::time_point t_accepted;

int poll_for(int fd, short events, Clock::time_point until, milliseconds slice) {
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    pollfd entry{fd, events, 0};
    const int wait = static_cast<int>(std::clamp(left, milliseconds(0), slice).count());
    const int ready = ::poll(&entry, 1, wait);
    return ready < 0 && errno == EINTR ? 0 : ready;
}

std::string address_text(const sockaddr_storage& address, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        port = ntohs(in6.sin6_port);
    }
    return text;
}

} // namespace

// The request threads. Each job is one connection; a connection waiting idle asks `busy()`
// whether it should give its thread up.
class Workers : public httplib::TaskQueue {
public:
    Workers(int threads, int reserve) : m_reserve(reserve) {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { run(); });
    }

    void enqueue(std::function<void()> job) override {
        {
            const std::lock_guard lock(m_mutex);
            m_jobs.push_back({std::move(job), Clock::now()});
            m_waiting = static_cast<int>(m_jobs.size());
        }
        m_ready.notify_one();
    }

    void shutdown() override {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_ready.notify_all();
        for (auto& thread : m_threads)
            thread.join();
    }

    // True while fewer than the reserve are free once the queued connections have taken theirs.
    // A queued connection alone is not a shortage: on a loaded machine the worker woken for it
    // may take a while to run, and connections meanwhile cut to the short idle limits lose
    // requests their clients are about to send.
    bool busy() const { return m_free.load() - m_waiting.load() < m_reserve; }

private:
    struct Job {
        std::function<void()> run;
        Clock::time_point accepted;
    };

    void run() {
        while (true) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                ++m_free;
                m_ready.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                --m_free;
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                m_waiting = static_cast<int>(m_jobs.size());
            }
            t_accepted = job.accepted;
            job.run();
        }
    }

    const int m_reserve;
    std::vector<std::thread> m_threads;
    std::deque<Job> m_jobs;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::atomic<int> m_waiting{0};
    std::atomic<int> m_free{0};
    bool m_stopping = false;
};

namespace {

// One client connection as the library's request parser reads it: buffered, every request
// held to the byte budget and the receive deadline, answers written without blocking past
// the write limit.
class ClientStream final : public httplib::Stream {
public:
    ClientStream(int fd, const ConnectionLimits& limits, const Workers* workers)
        : m_fd(fd), m_limits(limits), m_workers(workers) {}

    // Waits for the first byte of a request; false when the connection stayed idle too long
    // or closed.
    bool wait_for_request(Clock::time_point idle_since) {
        if (m_begin < m_end)
            return true;
        // Bytes already waiting are served however long the connection sat in the queue.
        while (true) {
            const auto limit = busy() ? m_limits.idle_when_busy : m_limits.keep_alive;
            const auto until = idle_since + limit;
            const int ready = poll_for(m_fd, POLLIN, until, milliseconds(50));
            if (ready != 0)
                return ready > 0;
            if (Clock::now() >= until)
                return false;
        }
    }

    void begin_request() {
        m_started = Clock::now();
        m_received = m_end - m_begin;
        m_fault = GuardedServer::ReadFault::none;
    }

    GuardedServer::ReadFault fault() const { return m_fault; }

    // After a refused body: the client may still be sending it. Reading (and dropping) a
    // little more lets it see the answer instead of a reset connection.
    void drain() {
        ::shutdown(m_fd, SHUT_WR);
        const auto until = Clock::now() + milliseconds(1000);
        std::size_t dropped = 0;
        char scratch[65536];
        while (dropped < (64u << 20) && poll_for(m_fd, POLLIN, until, milliseconds(1000)) > 0) {
            const ssize_t n = ::recv(m_fd, scratch, sizeof scratch, 0);
            if (n <= 0)
                return;
            dropped += static_cast<std::size_t>(n);
        }
    }

    bool is_readable() const override {
        return m_begin < m_end || poll_for(m_fd, POLLIN, deadline(), milliseconds(1000)) > 0;
    }

    bool is_writable() const override {
        return poll_for(m_fd, POLLOUT, Clock::now() + m_limits.write, m_limits.write) > 0;
    }

    ssize_t read(char* data, size_t size) override {
        if (m_begin == m_end) {
            const ssize_t filled = fill();
            if (filled <= 0)
                return filled;
        }
        const std::size_t count = std::min(size, m_end - m_begin);
        std::memcpy(data, m_buffer + m_begin, count);
        m_begin += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* data, size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::send(m_fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                const auto until = Clock::now() + m_limits.write;
                if (poll_for(m_fd, POLLOUT, until, m_limits.write) <= 0)
                    return -1;
            } else {
                return -1;
            }
        }
        return static_cast<ssize_t>(done);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            ip = address_text(address, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            ip = address_text(address, port);
    }

    socket_t socket() const override { return m_fd; }

private:
    bool busy() const { return m_workers && m_workers->busy(); }

    Clock::time_point deadline() const {
        return m_started + (busy() ? m_limits.receive_when_busy : m_limits.receive);
    }

    ssize_t fill() {
        if (m_received >= m_limits.request_bytes) {
            m_fault = GuardedServer::ReadFault::too_large;
            return -1;
        }
        while (true) {
            // The deadline is looked at again every slice: it shortens when others queue up.
            const auto until = deadline();
            const int ready = poll_for(m_fd, POLLIN, until, milliseconds(100));
            if (ready < 0)
                return -1;
            if (ready == 0) {
                if (Clock::now() < until)
                    continue;
                m_fault = GuardedServer::ReadFault::too_slow;
                return -1;
            }
            const std::size_t room = std::min(sizeof m_buffer, m_limits.request_bytes - m_received);
            const ssize_t n = ::recv(m_fd, m_buffer, room, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n;
            m_received += static_cast<std::size_t>(n);
            m_begin = 0;
            m_end = static_cast<std::size_t>(n);
            return n;
        }
    }

    const int m_fd;
    const ConnectionLimits& m_limits;
    const Workers* m_workers;
    char m_buffer[16384];
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::size_t m_received = 0;
    Clock::time_point m_started = Clock::now();
    GuardedServer::ReadFault m_fault = GuardedServer::ReadFault::none;
};

thread_local const ClientStream* t_current = nullptr;

} // namespace

GuardedServer::GuardedServer(int threads, ConnectionLimits limits) : m_limits(limits) {
    new_task_queue = [this, threads] {
        auto* workers = new Workers(threads, m_limits.reserve);
        m_workers = workers;
        return workers;
    };
}

bool GuardedServer::set_listen_backlog(int backlog) {
    return ::listen(svr_sock_, backlog) == 0;
}

GuardedServer::ReadFault GuardedServer::current_read_fault() {
    return t_current ? t_current->fault() : ReadFault::none;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    ClientStream stream(sock, m_limits, m_workers.load());
    auto idle_since = t_accepted;
    for (int served = 0; served < m_limits.max_requests; ++served) {
        if (!stream.wait_for_request(idle_since))
            break;
        stream.begin_request();
        bool closed = false;
        t_current = &stream;
        const bool answered =
            process_request(stream, served + 1 == m_limits.max_requests, closed, nullptr);
        t_current = nullptr;
        if (!answered || closed || stream.fault() != ReadFault::none)
            break;
        idle_since = Clock::now();
    }
    if (stream.fault() == ReadFault::too_large)
        stream.drain();
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}
