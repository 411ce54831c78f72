/*
 * Tests that one key admits a single running instance, using real second processes. The program
 * starts itself again with a helper option, and main() sends such a start to run_helper instead of
 * the tests. Parent and helper share a fresh key, and the helper's exit code or its "held" line
 * tells the parent what acquire() returned. Where the parent holds the instance and has to answer,
 * it must keep its event loop running while the helper is alive.
 */
#include "controllers/single_instance.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <cstring>

// The test program doubles as the "other process": with --instance <key> it runs one start
// of the program's single-instance check and reports through its exit code; with --hold <key>
// it takes the instance and waits to be killed.
namespace {

// Differs from the helper's 0 (refused) and 1 (hold failed) and from start_second's -1 and -2, so
// no other outcome passes for "first".
constexpr int EXIT_FIRST = 3;

// A random key per test keeps parallel runs and left-over lock files from affecting one another.
QString unique_key() {
    return "quillmark-test-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

int run_helper(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SingleInstance instance(QString::fromLocal8Bit(argv[2]));
    const bool first = instance.acquire();
    if (std::strcmp(argv[1], "--hold") == 0) {
        if (!first)
            return 1;
        // Printed after the instance is taken, and flushed by endl, so a parent that reads the
        // line knows the lock is held.
        QTextStream(stdout) << "held" << Qt::endl;
        return app.exec();
    }
    return first ? EXIT_FIRST : 0;
}

// Blocks without running the event loop, so use it only when no instance in this process has to
// answer. Gives -1 on a timeout and -2 after a crash.
int start_second(const QString& key) {
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), {"--instance", key});
    if (!process.waitForFinished(10000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void second_process_activates_the_first_and_exits_zero() {
        const QString key = unique_key();
        SingleInstance first(key);
        QVERIFY(first.acquire());
        QSignalSpy activations(&first, &SingleInstance::activation_requested);

        // The helper blocks while it talks to us, so run it without blocking our event loop.
        QProcess second;
        second.start(QCoreApplication::applicationFilePath(), {"--instance", key});
        QVERIFY(second.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // The activation may be handled a little after the helper has exited, hence the retry.
        QTRY_COMPARE(activations.count(), 1);
    }

    void after_the_first_ends_the_next_start_is_first() {
        const QString key = unique_key();
        {
            // The inner scope destroys the first instance, which must give up the key before the
            // helper starts.
            SingleInstance first(key);
            QVERIFY(first.acquire());
        }
        QCOMPARE(start_second(key), EXIT_FIRST);
    }

    void a_crashed_instance_does_not_block_later_starts() {
        const QString key = unique_key();
        QProcess holder;
        holder.start(QCoreApplication::applicationFilePath(), {"--hold", key});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
        // Never acquires; it just supplies the lock path that belongs to the key.
        SingleInstance probe(key);
        QVERIFY(QFile::exists(probe.lock_path()));
        holder.kill(); // no clean-up: lock file and socket stay behind
        QVERIFY(holder.waitForFinished());
        QVERIFY(QFile::exists(probe.lock_path()));

        SingleInstance next(key);
        QVERIFY(next.acquire());
        QSignalSpy activations(&next, &SingleInstance::activation_requested);
        QProcess second;
        second.start(QCoreApplication::applicationFilePath(), {"--instance", key});
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(activations.count(), 1);
    }

    void within_one_process_the_second_object_is_refused() {
        const QString key = unique_key();
        SingleInstance first(key);
        QVERIFY(first.acquire());
        // Asking again on the object that already holds the instance succeeds; a different object
        // with the same key is refused.
        QVERIFY(first.acquire());
        SingleInstance second(key);
        QVERIFY(!second.acquire());
    }

    void default_key_is_per_user_and_home() {
        const QString key = SingleInstance::default_key();
        QVERIFY(key.startsWith("quillmark-"));
        // Stays set for the rest of the process. Test functions run in the order they are
        // declared, so a test added below would see this home.
        qputenv("HOME", "/tmp/some-other-home");
        QVERIFY(SingleInstance::default_key() != key);
    }
};

int main(int argc, char** argv) {
    // Decided before anything else, since run_helper builds its own QCoreApplication and a process
    // may have just one. Other arguments go on to QTest.
    if (argc == 3 &&
        (std::strcmp(argv[1], "--instance") == 0 || std::strcmp(argv[1], "--hold") == 0))
        return run_helper(argc, argv);
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_single_instance.moc"
