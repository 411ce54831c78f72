// Latency and throughput of quillmark-localbase on loopback: a typical read (a user's topics)
// and a typical write (insert of an item), each from several concurrent clients with
// keep-alive connections. Run through bench/localbase-bench, which starts the server.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Merged result of all clients. Latencies are grouped by client, not by time, and include those of
// failed requests; seconds is the wall time of the whole phase, not the sum of the latencies.
struct Phase {
    std::vector<double> latencies_ms;
    double seconds = 0;
    int failures = 0;
};

// Nearest rank on a sorted copy: adding 0.5 before the cast rounds the position. For 200 values
// and p 0.95, 189.05 becomes index 189. The vector must hold at least one value, since size() - 1
// wraps around on an empty one.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// Runs one thread per client and merges their figures after the join. The per-client vectors get
// their full size before any thread starts and are never resized, so each thread can write to its
// own slot without a lock.
template <typename Request>
Phase run(int clients, int per_client, const std::string& url, const httplib::Headers& headers,
          Request request) {
    std::vector<std::vector<double>> latencies(clients);
    std::vector<int> failures(clients, 0);
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            // Each thread owns its connection. Keep-alive lets later requests reuse it, so the
            // cost of connecting falls on the first request of a phase.
            httplib::Client client(url);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            for (int i = 0; i < per_client; ++i) {
                const auto begin = Clock::now();
                // The last argument numbers the requests without overlap between clients: with 100
                // requests each, client 2 sends 200 to 299.
                const bool ok = request(client, headers, c * per_client + i);
                latencies[c].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
                failures[c] += ok ? 0 : 1;
            }
        });
    }
    // The slots may be read only after every thread has ended. The wall time taken next therefore
    // runs until the slowest client is done.
    for (auto& thread : threads)
        thread.join();
    Phase phase;
    phase.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (int c = 0; c < clients; ++c) {
        phase.latencies_ms.insert(phase.latencies_ms.end(), latencies[c].begin(),
                                  latencies[c].end());
        phase.failures += failures[c];
    }
    return phase;
}

// The rate is all requests, failed ones included, over wall time: 4,000 requests in 2 s print 2000
// req/s.
void report(const char* name, const Phase& phase) {
    std::printf("%-28s %7zu requests  p50 %6.2f ms  p95 %6.2f ms  p99 %6.2f ms  %8.0f req/s"
                "  failures %d\n",
                name, phase.latencies_ms.size(), percentile(phase.latencies_ms, 0.50),
                percentile(phase.latencies_ms, 0.95), percentile(phase.latencies_ms, 0.99),
                static_cast<double>(phase.latencies_ms.size()) / phase.seconds, phase.failures);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: localbase_bench URL USER_ID TOPIC_ID CLIENTS REQUESTS "
                             "WARMUP  (SUPABASE_KEY and LOCALBASE_TOKEN in the environment)\n");
        return 2;
    }
    const std::string url = argv[1];
    const std::string user_id = argv[2];
    const std::string topic_id = argv[3];
    const int clients = std::atoi(argv[4]);
    const int requests = std::atoi(argv[5]);
    const int warmup = std::atoi(argv[6]);
    const char* key = std::getenv("SUPABASE_KEY");
    const char* token = std::getenv("LOCALBASE_TOKEN");
    // At least one client and one request guarantee a latency for percentile() to pick. The
    // warm-up needs no such check because its result is never reported.
    if (!key || !token || clients < 1 || requests < 1) {
        std::fprintf(stderr, "localbase_bench: missing key, token or counts\n");
        return 2;
    }
    const httplib::Headers headers = {{"apikey", key},
                                      {"Authorization", std::string("Bearer ") + token},
                                      {"Accept", "application/json"},
                                      {"Prefer", "return=representation"}};
    const std::string read_path =
        "/rest/v1/topics?select=*&user_id=eq." + user_id + "&order=id.asc";
    // The result is empty when no response arrived, so it is tested before the status is read.
    // Several threads call this lambda at once; it only reads what it captures.
    const auto read = [&](httplib::Client& client, const httplib::Headers& h, int) {
        const auto result = client.Get(read_path, h);
        return result && result->status == 200;
    };
    const auto write = [&](httplib::Client& client, const httplib::Headers& h, int n) {
        const std::string body = nlohmann::json{
            {"topic_id", std::stoll(topic_id)},
            {"title", "Step " + std::to_string(n)},
            {"body", "Read chapter " + std::to_string(n)},
            {"item_order", n},
            {"estimated_minutes",
             30}}.dump();
        const auto result = client.Post("/rest/v1/roadmap_items", h, body, "application/json");
        return result && result->status == 201;
    };
    // The result is dropped. Every phase opens new connections, so this warms the server and not
    // the clients' connections.
    run(clients, warmup, url, headers, read);
    report("read: topics of a user", run(clients, requests, url, headers, read));
    report("write: insert an item", run(clients, requests, url, headers, write));
    return 0;
}
