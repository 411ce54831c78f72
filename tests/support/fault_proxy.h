#pragma once

#include <QString>

#include <memory>

// A TCP proxy on 127.0.0.1 and a free port in front of a local server, acting out what networks
// do to a desktop program: answers late, connections that stall (open, no bytes: a dropped
// Wi-Fi, a suspended laptop), refused connections, answers cut off half way. It runs on threads
// of its own, so a test's UI thread may be busy while it forwards.
class FaultProxy {
public:
    enum class Mode {
        Pass,
        // Every chunk of an answer waits `delay_ms` first.
        Delay,
        // Connections are taken and requests read, but nothing ever comes back.
        Stall,
        // Nothing listens: connections are refused.
        Refuse,
        // Half of an answer's first chunk arrives, then the connection closes.
        Cut,
    };

    explicit FaultProxy(int target_port);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    bool ok() const;
    int port() const;
    QString url() const; // "http://127.0.0.1:<port>"

    // Closes the open connections (as a network change does); new ones meet the mode.
    void set_mode(Mode mode, int delay_ms = 0);
    // Closes every open connection (a stalled one included).
    void drop_connections();
    // Connections accepted so far.
    int accepted() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
