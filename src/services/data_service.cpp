/*
 * Runs the UI thread's backend and store work on one data thread. post() stamps and queues a Job,
 * run_jobs() takes them one by one, run() executes or skips each, and deliver() queues the outcome
 * back to this object's thread. The work itself returns the closure that runs there. Writes enter
 * the store's outbox first and leave it through drain(), which write(), open_account() and a
 * successful probe() call. m_mutex guards the queue, its flags and m_stored_ids; the store belongs
 * to the data thread, the probe timer to the UI thread.
 */
#include "services/data_service.h"

#include "db/client.h"
#include "errors.h"
#include "services/auth.h"
#include "services/local_store.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <exception>

Q_LOGGING_CATEGORY(lc_data, "quillmark.data")

namespace data {
namespace {

// A status of 404 stays refused, 503 does not, and neither does a NetworkError. Other exceptions,
// such as a parse error, keep the initial true.
Failure failure_of(const std::exception& error) {
    Failure failure{QString::fromUtf8(error.what()), true};
    if (dynamic_cast<const NetworkError*>(&error))
        failure.refused = false;
    else if (const auto* backend = dynamic_cast<const BackendError*>(&error))
        failure.refused = backend->status() < 500;
    return failure;
}

} // namespace

DataService::DataService() : m_probe_timer(new QTimer(this)) {
    m_probe_timer->setSingleShot(true);
    connect(m_probe_timer, &QTimer::timeout, this, &DataService::probe);
    m_thread = QThread::create([this] { run_jobs(); });
    m_thread->setObjectName(QStringLiteral("quillmark-data"));
    m_thread->start();
}

// The flag is set under the mutex so that run_jobs() cannot miss it between testing its condition
// and going to sleep. The thread must have finished before its QThread is deleted.
DataService::~DataService() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    m_thread->wait();
    delete m_thread;
}

// Raising the stamp is enough to void older work: run() and deliver() both compare it.
// open_account() and close_account() must therefore be called after this, or their jobs are
// skipped too.
void DataService::end_session() {
    ++m_session;
    {
        std::lock_guard lock(m_mutex);
        m_stored_ids.clear();
    }
    // A probe under way belonged to the session that ended: the next one asks afresh.
    if (m_offline) {
        // deliver() drops both callbacks of the old probe, and the timer is single-shot, so
        // without this start nothing would ask again.
        m_probe_delay = FIRST_PROBE_DELAY;
        m_probe_timer->start(m_probe_delay);
    }
}

void DataService::open_account(const QString& user_id) {
    post(this, false,
         [this, user_id](LocalStore&) -> std::function<void()> {
             QString id = user_id;
             if (id.isEmpty()) {
                 const std::optional<client::Session> session = client::get_client().get_session();
                 const nlohmann::json user =
                     session ? session->user.value("id", nlohmann::json()) : nlohmann::json();
                 // A missing or non-string id leaves `id` empty, and the job then ends without
                 // opening a store.
                 if (user.is_string())
                     id = QString::fromStdString(user.get<std::string>());
             }
             if (id.isEmpty())
                 return {};
             // Named by the caller: the session waits for the backend, which did not answer. Until
             // a probe reaches it, reads fail at once as unreachable and the kept workspace stays.
             if (!user_id.isEmpty())
                 went_offline();
             m_store = std::make_unique<LocalStore>(LocalStore::path_for(id));
             {
                 std::lock_guard lock(m_mutex);
                 // Loads the ids settled in earlier runs, so that outbox entries still naming a
                 // provisional id can be resolved. This comes before drain(), which needs them.
                 m_stored_ids = m_store->stored_ids();
             }
             // What the last run could not send goes now (or when the backend answers again).
             if (m_store->outbox_count() > 0 && !m_offline)
                 drain(0, nullptr, nullptr);
             publish_status();
             return {};
         },
         {});
}

void DataService::close_account(bool discard) {
    post(this, false,
         [this, discard](LocalStore&) -> std::function<void()> {
             // The path is read before the store goes, and the store is closed before its file is
             // removed.
             const QString path = m_store ? m_store->path() : QString();
             m_store.reset();
             if (discard && !path.isEmpty())
                 LocalStore::remove(path);
             // Otherwise run() would fail the next account's reads without trying them.
             m_offline = false;
             publish_status();
             return {};
         },
         {});
}

void DataService::change(QObject* context, std::function<void()> call, std::function<void()> done,
                         Failed failed) {
    post(
        context, false,
        [call = std::move(call),
         done = std::move(done)](LocalStore&) mutable -> std::function<void()> {
            call();
            return std::move(done);
        },
        std::move(failed));
}

// Ends in one of three ways: sent runs `done`, refused runs `refused`, still waiting runs neither.
// `failure` is shared by the job and its failure handler, so the handler passes on the refusal
// drain() noted; if the job failed for another reason it is empty and `refused` is not called.
void DataService::write(QObject* context, outbox::Write write, std::function<void()> done,
                        Failed refused) {
    write.made_at = QDateTime::currentMSecsSinceEpoch();
    auto failure = std::make_shared<std::optional<Failure>>();
    post(
        context, false,
        [this, write, done = std::move(done),
         failure](LocalStore& store) mutable -> std::function<void()> {
            const qint64 sequence = store.push(outbox::encode(write));
            publish_status();
            // The window shows the change already; the next start shows it too.
            nlohmann::json workspace = nlohmann::json::parse(
                store.snapshot(QString::fromLatin1(outbox::WORKSPACE_SNAPSHOT))
                    .value_or("{}")
                    .toStdString(),
                nullptr, false);
            outbox::apply_locally(write, workspace);
            store.put_snapshot(QString::fromLatin1(outbox::WORKSPACE_SNAPSHOT),
                               QByteArray::fromStdString(workspace.dump()));
            bool sent = false;
            // Older entries go first. With 5 and 6 waiting and this one pushed as 7, a lost
            // connection at 6 leaves 7 untried and in the outbox.
            if (!m_offline)
                drain(sequence, failure.get(), &sent);
            publish_status();
            // Throwing is what makes run() take the failure path and so reach the handler below.
            if (*failure)
                throw QuillmarkError(failure->value().message);
            return sent ? std::move(done) : std::function<void()>();
        },
        [refused = std::move(refused), failure](const Failure&) {
            if (refused && *failure)
                refused(**failure);
        });
}

// At millisecond 1700000000000 with serial 1 this gives -1700000000000001. The serial fills the
// last three digits, so an id could repeat only after 1000 calls within one millisecond. The
// counter has no lock: call this from one thread.
qint64 DataService::provisional_id() {
    // Negative and unique across runs: rows made in an earlier run may still wait.
    return -(QDateTime::currentMSecsSinceEpoch() * 1000 + (++m_provisional_serial % 1000));
}

qint64 DataService::resolve(qint64 id) const {
    std::lock_guard lock(m_mutex);
    return m_stored_ids.value(id, id);
}

// The map serves this run, the store later ones. The lock is released before the store is written,
// so resolve() on another thread does not wait for that.
void DataService::settle_id(qint64 provisional, qint64 stored) {
    {
        std::lock_guard lock(m_mutex);
        m_stored_ids.insert(provisional, stored);
    }
    if (m_store)
        m_store->settle_id(provisional, stored);
}

bool DataService::idle() const {
    return m_outstanding.load() == 0;
}

// Both conditions are needed: the queue is already empty while the last job still runs. Unlike
// idle(), this can be true with answers not yet delivered.
bool DataService::wait_until_drained(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_drained.wait_for(lock, timeout, [this] { return m_queue.empty() && !m_busy; });
}

void DataService::post(QObject* context, bool backend, Answer work, Failed failed) {
    // Counted before the job is visible to the data thread, so idle() cannot report true while it
    // is pending.
    ++m_outstanding;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(
            Job{m_session.load(), context, backend, std::move(work), std::move(failed)});
    }
    m_wake.notify_one();
}

// run() calls this before each job, so after close_account() the next job gets a fresh store in
// memory. Jobs that replace m_store must not use the reference they were given.
LocalStore& DataService::store() {
    if (!m_store)
        m_store = std::make_unique<LocalStore>(QString());
    return *m_store;
}

void DataService::run_jobs() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            // Set under the same lock as the pop, so wait_until_drained() never sees an empty
            // queue and no job under way in between.
            m_busy = true;
        }
        // Runs without the lock: jobs call resolve() and settle_id(), which take m_mutex
        // themselves and would deadlock.
        run(job);
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
            if (m_queue.empty())
                m_drained.notify_all();
        }
    }
}

void DataService::run(Job& job) {
    if (job.session != m_session.load()) {
        // Asked for an account that is no longer signed in: its calls must not go out under
        // the next one's session.
        deliver(job, {}, nullptr);
        return;
    }
    if (job.backend && m_offline) {
        const Failure failure{QStringLiteral("The backend is unreachable"), false};
        deliver(job, {}, &failure);
        return;
    }
    try {
        deliver(job, job.work(store()), nullptr);
    } catch (const std::exception& error) {
        const Failure failure = failure_of(error);
        qCWarning(lc_data, "a backend call failed%s: %s", failure.refused ? " (refused)" : "",
                  qUtf8Printable(failure.message));
        if (!failure.refused && job.backend)
            went_offline();
        deliver(job, {}, &failure);
    }
}

// Call on the data thread only. Each entry is popped once sent, refused or found unreadable; any
// other failure stops the loop and keeps that entry and the later ones in order.
void DataService::drain(qint64 watched, std::optional<Failure>* watched_failure,
                        bool* watched_sent) {
    LocalStore& local = store();
    // Without a session every write would be refused for that alone: they wait for one.
    if (!client::get_client().get_session())
        return;
    // After settle_id(-5, 42), a later entry that resolves -5 gets 42, so a row's create has to go
    // out before the writes that refer to it.
    const outbox::Ids ids{
        [this](qint64 id) { return resolve(id); },
        [this](qint64 provisional, qint64 stored) { settle_id(provisional, stored); }};
    for (const auto& [sequence, bytes] : local.outbox()) {
        outbox::Write write;
        try {
            write = outbox::decode(bytes);
        } catch (const std::exception& error) {
            qCWarning(lc_data, "dropping an unreadable outbox entry: %s", error.what());
            local.pop(sequence);
            continue;
        }
        const bool mine = sequence == watched;
        try {
            const outbox::Outcome outcome = outbox::send(write, ids, !mine);
            local.pop(sequence);
            if (mine && watched_sent)
                *watched_sent = true;
            if (outcome == outbox::Outcome::Superseded)
                QMetaObject::invokeMethod(
                    this, [this, title = write.title] { emit write_dropped(title); },
                    Qt::QueuedConnection);
        } catch (const std::exception& error) {
            const Failure failure = failure_of(error);
            const auto* backend = dynamic_cast<const BackendError*>(&error);
            // Not signed in (any more) is no verdict on the write: it waits for a session.
            if (backend && backend->status() == 401)
                return;
            if (!failure.refused) {
                qCInfo(lc_data, "the backend is unreachable; %d writes wait", local.outbox_count());
                went_offline();
                return;
            }
            qCWarning(lc_data, "the backend refused a write: %s", qUtf8Printable(failure.message));
            local.pop(sequence);
            // A refusal of the watched entry goes back to write(); the others have no caller
            // waiting, so the UI hears of them by signal.
            if (mine && watched_failure)
                *watched_failure = failure;
            else
                QMetaObject::invokeMethod(
                    this, [this, title = write.title] { emit write_dropped(title); },
                    Qt::QueuedConnection);
        }
    }
}

void DataService::went_offline() {
    // Only the first call of an outage gets past this, so later failures do not reset the growing
    // pause. The timer is started by a queued call because it lives on the UI thread.
    if (m_offline.exchange(true))
        return;
    publish_status();
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_probe_delay = FIRST_PROBE_DELAY;
            m_probe_timer->start(m_probe_delay);
        },
        Qt::QueuedConnection);
}

void DataService::probe() {
    // Posted as no backend job, since run() would otherwise refuse the probe for being offline.
    post(
        this, false,
        [this](LocalStore& local) -> std::function<void()> {
            try {
                client::get_client().request("GET", "/auth/v1/health");
            } catch (const BackendError& error) {
                // Any answer but a server fault means the backend is there.
                if (error.status() >= 500)
                    throw;
            }
            // Cleared before drain(), so that went_offline() can set it again if the connection
            // fails during the sending.
            m_offline = false;
            // A session kept through an outage at start is restored now.
            if (!client::get_client().get_session()) {
                auth::retry_restore();
                auth::current_user();
            }
            if (local.outbox_count() > 0)
                drain(0, nullptr, nullptr);
            publish_status();
            // went_offline() has then queued a restart at 1 second; this failure, delivered after
            // it, doubles that to 2.
            if (m_offline)
                throw NetworkError(QStringLiteral("The backend went away again"));
            return [this] { came_back(); };
        },
        [this](const Failure&) {
            if (!m_offline)
                return;
            // Pauses run 1, 2, 4, 8, 16, 32 and then 60 seconds, as 64 is capped.
            m_probe_delay = std::min(m_probe_delay * 2, LAST_PROBE_DELAY);
            m_probe_timer->start(m_probe_delay);
        });
}

void DataService::probe_now() {
    if (!m_offline)
        return;
    m_probe_delay = FIRST_PROBE_DELAY;
    m_probe_timer->start(0);
}

void DataService::came_back() {
    m_probe_timer->stop();
    m_probe_delay = FIRST_PROBE_DELAY;
    emit resynced();
}

void DataService::publish_status() {
    // Counted here because m_store may be read on the data thread only. The signal loads the
    // values when it is emitted, so it carries the latest state.
    m_waiting = m_store ? m_store->outbox_count() : 0;
    QMetaObject::invokeMethod(
        this, [this] { emit status_changed(m_offline.load(), m_waiting.load()); },
        Qt::QueuedConnection);
}

// Call once per job, as job.failed is moved out. The failure is copied because the pointer refers
// to the caller's local. The receiver is this object and not the context, so the count goes down
// even when the context is gone.
void DataService::deliver(Job& job, std::function<void()> answer, const Failure* failure) {
    const std::optional<Failure> failed = failure ? std::optional<Failure>(*failure) : std::nullopt;
    QMetaObject::invokeMethod(
        this,
        [this, session = job.session, context = job.context, answer = std::move(answer),
         on_failure = std::move(job.failed), failed] {
            --m_outstanding;
            if (session != m_session.load() || !context)
                return;
            if (failed) {
                if (on_failure)
                    on_failure(*failed);
            } else if (answer) {
                answer();
            }
        },
        Qt::QueuedConnection);
}

// The first call has to come from the UI thread: the instance belongs to the thread that creates
// it, and callbacks run there.
DataService& service() {
    // Never destroyed: a write still queued at quit may be running while globals go.
    static DataService* instance = new DataService;
    return *instance;
}

void shutdown_and_wait(std::chrono::milliseconds timeout) {
    if (!service().wait_until_drained(timeout))
        qCWarning(lc_data, "quitting with backend calls still under way");
}

} // namespace data
