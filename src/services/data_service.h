#pragma once

#include "services/outbox.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class LocalStore;
class QThread;
class QTimer;

// The window's way to the backend: every read and write the controllers, views and dialogs
// make runs on one data thread, in the order asked, and its outcome comes back as a queued
// call on the UI thread, stamped with the session that asked: after a sign-out or a change
// of account, answers still on their way are dropped and queued calls are skipped. The UI
// thread never waits on the network.
//
// The data thread also owns the account's local store: the last-seen workspace and the outbox
// of writes the backend has not taken yet. A write is kept there before it is sent; one the
// backend cannot be reached for stays there (the window keeps showing it), and the outbox is
// sent again, in order, once the backend answers again. While the backend is unreachable,
// reads fail at once and a probe asks it again after a growing pause.
namespace data {

// Why a call did not go through. A refusal (an answer 4xx, or a fault in the answer itself)
// will come again on a retry; anything else (no connection, a time-out, a server fault) may
// pass.
struct Failure {
    QString message;
    bool refused = false;
};

using Failed = std::function<void(const Failure&)>;

class DataService final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DataService)

public:
    // Starts the data thread. Create it on the UI thread.
    DataService();
    // Skips what is still queued and waits for the call under way.
    ~DataService() override;

    // The stamp of the current session; answers carry the stamp they were asked under.
    quint64 session() const { return m_session.load(); }
    // Drops the answers of everything asked so far and skips the calls still queued.
    void end_session();

    // Opens the store of the account the client is signed in with, or of `user_id` while the
    // session could not be restored for want of the network (and sends what its outbox still
    // holds); until then the store is kept in memory.
    void open_account(const QString& user_id = {});
    // Closes the account's store; `discard` deletes it with its outbox.
    void close_account(bool discard);

    // Runs `read` (a backend read) on the data thread, then `done` with its result on the UI
    // thread while `context` lives and the session is the one that asked; `failed` otherwise
    // (a dropped answer calls neither). While the backend is unreachable it fails at once.
    template <class T, class Read, class Done>
    void query(QObject* context, Read read, Done done, Failed failed = {}) {
        post(context, true,
             answer_of<T>([read = std::move(read)](LocalStore&) mutable { return read(); },
                          std::move(done)),
             std::move(failed));
    }

    // As query(), with the account's store at hand: `read` takes a LocalStore&. `backend`:
    // whether it asks the backend too (and so fails at once while it is unreachable).
    template <class T, class Read, class Done>
    void query_store(QObject* context, bool backend, Read read, Done done, Failed failed = {}) {
        post(context, backend, answer_of<T>(std::move(read), std::move(done)), std::move(failed));
    }

    // Runs `call` (a backend call that is no outbox write: signing out, settings) on the data
    // thread, then `done` on the UI thread as for query(). It is tried even while the backend
    // is unreachable.
    void change(QObject* context, std::function<void()> call, std::function<void()> done = {},
                Failed failed = {});

    // Keeps the write in the outbox, applies it to the last-seen workspace and sends the
    // outbox in order. `done` runs once the backend took it; `refused` when the backend
    // refused it (the caller then takes its change back). A write the backend cannot be
    // reached for calls neither: it waits in the outbox.
    void write(QObject* context, outbox::Write write, std::function<void()> done = {},
               Failed refused = {});

    // Ids handed out for rows created here and not yet stored: negative, so never a backend
    // id. A call queued after the create asks resolve() on the data thread for the stored id.
    qint64 provisional_id();
    // The backend's id of a provisional one, known once its create ran; any other id as is.
    qint64 resolve(qint64 id) const;
    // Called on the data thread by the create that stored the row.
    void settle_id(qint64 provisional, qint64 stored);

    bool offline() const { return m_offline.load(); }
    // While offline: asks the backend now instead of after the pause (the user asked, or the
    // backend's address changed).
    void probe_now();
    // Writes in the outbox, not yet taken by the backend.
    int waiting() const { return m_waiting.load(); }

    // Nothing queued, under way or on its way back to the UI thread.
    bool idle() const;
    // Waits up to `timeout` for the queue to drain (the answers are left undelivered); false
    // when a call still runs. For quitting: writes already asked for get their chance.
    bool wait_until_drained(std::chrono::milliseconds timeout);

    // The pause before the first probe of an unreachable backend; it doubles up to a minute.
    static constexpr std::chrono::milliseconds FIRST_PROBE_DELAY{1000};
    static constexpr std::chrono::milliseconds LAST_PROBE_DELAY{60000};

signals:
    // The backend became unreachable or reachable again, or the outbox changed.
    void status_changed(bool offline, int waiting);
    // A write that waited in the outbox was not taken: refused, or changed or deleted on the
    // backend meanwhile. `title` names its row.
    void write_dropped(const QString& title);
    // The outbox went out after an outage: what the views show may be older than the backend.
    void resynced();

private:
    using Answer = std::function<std::function<void()>(LocalStore&)>;

    template <class T, class Read, class Done>
    static Answer answer_of(Read read, Done done) {
        return [read = std::move(read),
                done = std::move(done)](LocalStore& store) mutable -> std::function<void()> {
            auto result = std::make_shared<T>(read(store));
            return [result, done] { done(*result); };
        };
    }

    struct Job {
        quint64 session = 0;
        QPointer<QObject> context;
        bool backend = true;
        Answer work;
        Failed failed;
    };

    void post(QObject* context, bool backend, Answer work, Failed failed);
    void run_jobs();
    void run(Job& job);
    void deliver(Job& job, std::function<void()> answer, const Failure* failure);
    // Data thread: the store, in memory until an account is opened.
    LocalStore& store();
    // Data thread: sends the outbox in order until it is empty or the backend is unreachable.
    // The outcome of the entry `watched` (when it went out) is left in `watched_failure`.
    void drain(qint64 watched, std::optional<Failure>* watched_failure, bool* watched_sent);
    void went_offline();
    void came_back();
    void publish_status();
    void probe();

    std::atomic<quint64> m_session{1};
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::deque<Job> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    // Posted and not yet delivered or dropped on the UI thread.
    std::atomic<int> m_outstanding{0};
    std::atomic<bool> m_offline{false};
    std::atomic<int> m_waiting{0};
    // Provisional ids to the backend's, guarded by m_mutex (read by resolve() anywhere).
    QHash<qint64, qint64> m_stored_ids;
    qint64 m_provisional_serial = 0;
    // Data thread only.
    std::unique_ptr<LocalStore> m_store;
    QThread* m_thread = nullptr;
    // UI thread only.
    QTimer* m_probe_timer = nullptr;
    std::chrono::milliseconds m_probe_delay = FIRST_PROBE_DELAY;
};

// The process's data service, created on first use; it lives until the process ends, so
// that a write queued at quit is not cut off by a destructor (see shutdown_and_wait).
DataService& service();

// Lets the writes still queued at quit reach the backend within `timeout`.
void shutdown_and_wait(std::chrono::milliseconds timeout);

} // namespace data
