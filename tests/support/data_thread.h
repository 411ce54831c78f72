#pragma once

#include "db/client.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

// What tests of the data path share: waiting for the data thread, and the guard against
// backend requests on the UI thread.

// Delivers answers until the data service has nothing queued, running or on its way back;
// false when that takes longer than `timeout_ms`.
[[nodiscard]] bool settle_data(int timeout_ms = 15000);

// Delivers a quit the last run of the program left queued, in an event loop of its own: met
// outside one, a quit makes every dialog's loop end at once until the next run starts.
void end_left_over_quits();

// Arms the guard for the test's (the UI) thread while it lives: a request made there ends
// the test run, unless it is made through direct().
class UiThreadGuard {
public:
    UiThreadGuard() { client::forbid_requests_on_this_thread(); }
    ~UiThreadGuard() { client::allow_requests_on_every_thread(); }
    UiThreadGuard(const UiThreadGuard&) = delete;
    UiThreadGuard& operator=(const UiThreadGuard&) = delete;
};

// Runs `call` with backend requests allowed on this thread: what a test prepares or checks
// itself, as opposed to what the program does.
template <class Call>
auto direct(Call call) {
    const client::DirectRequests allowed;
    return call();
}

// Runs `act` on the modal dialog of type T once it is open: the controllers open their dialogs
// with exec(), some only once the data thread has answered. When none opens within
// `timeout_ms`, a warning says so and whatever modal window is open is closed.
template <class T>
void when_open(std::function<void(T*)> act, int timeout_ms = 10000) {
    auto* poll = new QTimer(qApp);
    const QDeadlineTimer deadline(timeout_ms);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, deadline, act] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog && !deadline.hasExpired())
            return;
        poll->stop();
        poll->deleteLater();
        if (!dialog) {
            qWarning("expected dialog is not open");
            if (QApplication::activeModalWidget())
                QApplication::activeModalWidget()->close();
            return;
        }
        act(dialog);
    });
    poll->start(5);
}
