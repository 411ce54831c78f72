// localbase's database layer against a server that stops reading: sending a statement is held
// to the same deadline as waiting for its answer, so the request gets its 503 in time.
#include "pg.h"

#include "support/localbase_fixture.h"

#include <signal.h>

#include <QElapsedTimer>
#include <QTest>

#include <future>
#include <memory>

class TestLocalbasePg : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalbaseFixture> m_fixture;

private slots:
    void initTestCase() {
        m_fixture = std::make_unique<LocalbaseFixture>();
        QVERIFY2(m_fixture->ok(), qPrintable(m_fixture->error()));
        pg::set_limits({std::chrono::milliseconds(1000), 2});
    }

    // The backend is stopped (SIGSTOP) between two statements of a transaction, as a paused
    // database would be; the next statement carries a parameter larger than the socket buffers
    // hold.
    void send_to_a_stopped_server_ends_at_the_deadline_data() {
        QTest::addColumn<int>("parameter_bytes");
        QTest::newRow("small parameter") << 16;
        QTest::newRow("parameter beyond the socket buffers") << (8 << 20);
    }

    void send_to_a_stopped_server_ends_at_the_deadline() {
        QFETCH(int, parameter_bytes);
        pg::Pool pool(m_fixture->conninfo().toStdString(), 1);
        pg::Pool::Lease lease = pool.acquire();
        pg::Transaction transaction(lease, false);
        const pid_t backend =
            std::stoi(pg::exec(lease.get(), "select pg_backend_pid()").text(0, 0));
        QCOMPARE(::kill(backend, SIGSTOP), 0);
        // Whatever happens below, the backend runs again when this test ends.
        const std::unique_ptr<const pid_t, void (*)(const pid_t*)> resume(
            &backend, [](const pid_t* pid) { ::kill(*pid, SIGCONT); });
        QElapsedTimer timer;
        timer.start();
        auto sent = std::async(std::launch::async, [&] {
            try {
                pg::exec(lease.get(), "select length($1)",
                         {std::string(static_cast<std::size_t>(parameter_bytes), 'x')});
            } catch (const pg::Error& error) {
                return error.timed_out;
            }
            return false;
        });
        // On a send that blocks, the backend is let go after a while, or the test would hang.
        if (sent.wait_for(std::chrono::seconds(15)) != std::future_status::ready)
            ::kill(backend, SIGCONT);
        const bool timed_out = sent.get();
        const qint64 waited = timer.elapsed();
        QVERIFY2(timed_out, qPrintable(QString("no time-out after %1 ms").arg(waited)));
        // The deadline and the statement time-out, and room for a loaded machine.
        QVERIFY2(waited < 10000, qPrintable(QString("gave up after %1 ms").arg(waited)));
    }
};

QTEST_GUILESS_MAIN(TestLocalbasePg)
#include "test_localbase_pg.moc"
