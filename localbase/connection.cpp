#include "connection.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <string_view>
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
    // While the server stops, every connection counts as short of workers, so that it ends soon.
    bool busy() const { return m_stopping.load() || m_free.load() - m_waiting.load() < m_reserve; }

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
    std::atomic<bool> m_stopping{false};
};

namespace {

bool is_space_or_tab(char c) {
    return c == ' ' || c == '\t';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space_or_tab(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space_or_tab(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

// One client connection as the library's request parser reads it: buffered, every request
// held to the byte budget and the receive deadline, its head handed out without Range headers,
// answers written within the answer deadline.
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
        m_in_head = true;
        m_at_line_start = true;
        m_head_lines = 0;
        m_dropping = false;
        m_answering = false;
        m_answer_bytes = 0;
    }

    // The parsed head, before anything of the body is read. The library inflates an encoded
    // body in memory with no bound, so any coding but identity refuses the request unread; the
    // header is removed too, so nothing can inflate the body whatever answers the request.
    void screen(httplib::Request& request) {
        for (std::size_t i = 0; i < request.get_header_value_count("Content-Encoding"); ++i) {
            const std::string value = request.get_header_value("Content-Encoding", i);
            std::string_view codings = value;
            while (!codings.empty()) {
                const auto comma = codings.find(',');
                const auto coding = trimmed(codings.substr(0, comma));
                if (!coding.empty() && !equals_ignoring_case(coding, "identity"))
                    m_fault = GuardedServer::ReadFault::encoded;
                codings.remove_prefix(comma == std::string_view::npos ? codings.size() : comma + 1);
            }
        }
        request.headers.erase("Content-Encoding");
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

    bool is_writable() const override { return wait_writable(); }

    ssize_t read(char* data, size_t size) override {
        // A refused request's body stays unread.
        if (m_fault != GuardedServer::ReadFault::none)
            return -1;
        if (m_in_head)
            return read_head(data, size);
        return read_buffered(data, size);
    }

    ssize_t write(const char* data, size_t size) override {
        begin_answer();
        m_answer_bytes += size;
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::send(m_fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                if (!wait_writable())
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
    // Enough of a header line to read its name.
    static constexpr std::size_t NAME_PEEK = 32;

    bool busy() const { return m_workers && m_workers->busy(); }

    Clock::time_point deadline() const {
        return m_started + (busy() ? m_limits.receive_when_busy : m_limits.receive);
    }

    void begin_answer() const {
        if (m_answering)
            return;
        m_answering = true;
        m_answer_started = Clock::now();
    }

    // The answer's limit, or longer for a large answer taken at the minimum rate; looked at
    // again as it is written, as the answer grows and as workers run short.
    Clock::time_point answer_deadline() const {
        const auto limit = busy() ? m_limits.answer_when_busy : m_limits.answer;
        const auto at_rate = milliseconds(static_cast<long long>(
            m_answer_bytes * 1000 / std::max<std::size_t>(1, m_limits.answer_bytes_per_second)));
        return m_answer_started + std::max<milliseconds>(limit, at_rate);
    }

    bool wait_writable() const {
        begin_answer();
        while (true) {
            const auto until = answer_deadline();
            const int ready = poll_for(m_fd, POLLOUT, until, milliseconds(100));
            if (ready != 0)
                return ready > 0;
            if (Clock::now() >= until)
                return false;
        }
    }

    ssize_t read_buffered(char* data, size_t size) {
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

    std::string_view buffered() const { return {m_buffer + m_begin, m_end - m_begin}; }

    // Buffers at least `want` bytes, or up to the end of the current line; what is buffered,
    // or the failure of the read.
    ssize_t buffer_line_start(std::size_t want) {
        while (buffered().size() < want && buffered().find('\n') == std::string_view::npos &&
               m_end < sizeof m_buffer) {
            const ssize_t filled = fill();
            if (filled <= 0)
                return filled;
        }
        return static_cast<ssize_t>(buffered().size());
    }

    // Whether the header line at the start of the buffer names Range.
    bool range_header_ahead() const {
        std::string_view line = buffered().substr(0, NAME_PEEK);
        line = line.substr(0, line.find('\n'));
        const auto colon = line.find(':');
        return colon != std::string_view::npos &&
               equals_ignoring_case(trimmed(line.substr(0, colon)), "range");
    }

    // The head, a line at a time. A Range header (and any line folded into it) is dropped here:
    // the library would answer it with as many copies of the answer as the header has parts.
    ssize_t read_head(char* data, size_t size) {
        while (m_at_line_start) {
            const ssize_t ready = buffer_line_start(NAME_PEEK);
            if (ready <= 0)
                return ready;
            const char first = m_buffer[m_begin];
            if (m_head_lines > 0 && (first == '\r' || first == '\n')) {
                m_in_head = false; // the blank line ending the head, and the body, go as they are
                return read_buffered(data, size);
            }
            if (m_head_lines > 0 && !(m_dropping && is_space_or_tab(first)))
                m_dropping = range_header_ahead();
            m_at_line_start = false;
            if (!m_dropping)
                break;
            while (!m_at_line_start) {
                const auto end = buffered().find('\n');
                if (end != std::string_view::npos) {
                    m_begin += end + 1;
                    m_at_line_start = true;
                    ++m_head_lines;
                } else {
                    m_begin = m_end;
                    const ssize_t filled = fill();
                    if (filled <= 0)
                        return filled;
                }
            }
        }
        if (m_begin == m_end) {
            const ssize_t filled = fill();
            if (filled <= 0)
                return filled;
        }
        const auto end = buffered().find('\n');
        const std::size_t line_left = end == std::string_view::npos ? buffered().size() : end + 1;
        const std::size_t count = std::min(size, line_left);
        std::memcpy(data, m_buffer + m_begin, count);
        m_begin += count;
        if (count == line_left && end != std::string_view::npos) {
            m_at_line_start = true;
            ++m_head_lines;
        }
        return static_cast<ssize_t>(count);
    }

    // Reads more after what the buffer holds, moving what is left of it to the front first.
    ssize_t fill() {
        if (m_received >= m_limits.request_bytes) {
            m_fault = GuardedServer::ReadFault::too_large;
            return -1;
        }
        if (m_begin > 0) {
            std::memmove(m_buffer, m_buffer + m_begin, m_end - m_begin);
            m_end -= m_begin;
            m_begin = 0;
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
            const std::size_t room =
                std::min(sizeof m_buffer - m_end, m_limits.request_bytes - m_received);
            const ssize_t n = ::recv(m_fd, m_buffer + m_end, room, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n;
            m_received += static_cast<std::size_t>(n);
            m_end += static_cast<std::size_t>(n);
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
    bool m_in_head = true;
    bool m_at_line_start = true;
    bool m_dropping = false; // the current header line is left out
    int m_head_lines = 0;    // the request line and the header lines handed out or dropped
    mutable bool m_answering = false;
    mutable Clock::time_point m_answer_started;
    std::size_t m_answer_bytes = 0;
};

namespace {

thread_local const ClientStream* t_current = nullptr;

} // namespace

GuardedServer::GuardedServer(int threads, ConnectionLimits limits) : m_limits(limits) {
    new_task_queue = [this, threads] {
        auto* workers = new Workers(threads, m_limits.reserve);
        m_workers = workers;
        return workers;
    };
    // What the answers advertise is what the connection loop applies.
    set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(m_limits.keep_alive).count());
    set_keep_alive_max_count(static_cast<std::size_t>(m_limits.max_requests));
}

bool GuardedServer::set_listen_backlog(int backlog) {
    return ::listen(svr_sock_, backlog) == 0;
}

GuardedServer::ReadFault GuardedServer::current_read_fault() {
    return t_current ? t_current->fault() : ReadFault::none;
}

void GuardedServer::serve(ClientStream& stream) {
    auto idle_since = t_accepted;
    for (int served = 0; served < m_limits.max_requests; ++served) {
        if (!stream.wait_for_request(idle_since))
            return;
        stream.begin_request();
        bool closed = false;
        t_current = &stream;
        const bool answered =
            process_request(stream, served + 1 == m_limits.max_requests, closed,
                            [&stream](httplib::Request& request) { stream.screen(request); });
        t_current = nullptr;
        if (!answered || closed || stream.fault() != ReadFault::none)
            return;
        idle_since = Clock::now();
    }
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    ClientStream stream(sock, m_limits, m_workers.load());
    try {
        serve(stream);
    } catch (...) {
        // Whatever fails while one connection is served (memory running out while an answer
        // is built, say) costs that connection, never the process.
        t_current = nullptr;
        std::cerr << "quillmark-localbase: closed a connection that failed while being served ("
                  << ++m_failed_connections << " so far)\n";
    }
    if (stream.fault() == ReadFault::too_large || stream.fault() == ReadFault::encoded)
        stream.drain();
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}
