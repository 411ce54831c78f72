/*
 * Runs the .env loader on small folder trees in temporary directories and checks which file it
 * picks and what reaches the process environment. A test writes its files, calls
 * config::load_dotenv() with a start folder, then compares the returned path and the variables.
 * The environment is shared by all tests and a variable that is already set beats the file, so
 * init() clears the names used here before each test.
 */
#include "config.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mode is set by chmod() after closing, because the mode at creation depends on the umask. The
// default of 0600 is one the loader accepts.
void write(const QString& path, const QByteArray& content, mode_t mode = 0600) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

QStringList g_messages;

// Keeps the messages without passing them on, so they do not appear in the test output.
void keep_message(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_messages << message;
}

} // namespace

class TestConfig : public QObject {
    Q_OBJECT

private slots:
    void init() {
        for (const char* name :
             {"QM_A", "QM_B", "QM_C", "QM_D", "QM_E", "QM_F", "QM_G", "QM_H", "QM_OUTER", "QM_SET"})
            qunsetenv(name);
    }

    void nearest_file_walking_up_wins() {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("a/b/c"));
        write(root.filePath(".env"), "QM_OUTER=outer\nQM_A=outer\n");
        write(root.filePath("a/.env"), "QM_A=inner\n");
        // Neither c nor b has a file, so the walk ends at a/.env and never gets to the one in the
        // root.
        const QString used = config::load_dotenv(root.filePath("a/b/c"));
        QCOMPARE(used, root.filePath("a/.env"));
        QCOMPARE(qEnvironmentVariable("QM_A"), QString("inner"));
        // Only the first file found is read.
        QVERIFY(!qEnvironmentVariableIsSet("QM_OUTER"));
    }

    void syntax_and_precedence() {
        QTemporaryDir root;
        qputenv("QM_SET", "from environment");
        // QM_SET has a value before loading, and the two malformed lines must not stop the lines
        // after them. The last line ends in CRLF and has a second equals sign: it is split at the
        // first one and the carriage return is dropped, giving "a=b".
        write(root.filePath(".env"), "# a comment\n"
                                     "\n"
                                     "QM_A=plain\n"
                                     "export QM_B=exported\n"
                                     "QM_C=\"double \\\"quoted\\\" # kept\"\n"
                                     "QM_D='single $quoted'\n"
                                     "QM_E=value # trailing comment\n"
                                     "this line is malformed\n"
                                     "=no name\n"
                                     "QM_F = spaced \n"
                                     "QM_SET=from file\n"
                                     "QM_G=\n"
                                     "QM_H=a=b\r\n");
        QCOMPARE(config::load_dotenv(root.path()), root.filePath(".env"));
        QCOMPARE(qEnvironmentVariable("QM_A"), QString("plain"));
        QCOMPARE(qEnvironmentVariable("QM_B"), QString("exported"));
        QCOMPARE(qEnvironmentVariable("QM_C"), QString("double \"quoted\" # kept"));
        QCOMPARE(qEnvironmentVariable("QM_D"), QString("single $quoted"));
        QCOMPARE(qEnvironmentVariable("QM_E"), QString("value"));
        QCOMPARE(qEnvironmentVariable("QM_F"), QString("spaced"));
        QCOMPARE(qEnvironmentVariable("QM_SET"), QString("from environment"));
        // A name without a value is set to empty text, which is not the same as being left unset.
        QVERIFY(qEnvironmentVariableIsSet("QM_G"));
        QCOMPARE(qEnvironmentVariable("QM_G"), QString());
        QCOMPARE(qEnvironmentVariable("QM_H"), QString("a=b"));
    }

    // Another local user may plant a .env in a shared parent folder (/tmp): such a file is
    // skipped, named once in the log without its contents, and the walk goes on upwards.
    void untrusted_files_are_skipped_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("owner"); // -1: this user
        QTest::newRow("group-writable") << 0664 << -1;
        QTest::newRow("writable by others") << 0606 << -1;
        QTest::newRow("another user's") << 0644 << 65534;
    }

    void untrusted_files_are_skipped() {
        QFETCH(int, mode);
        QFETCH(int, owner);
        // chown() to another user needs root, so this row is skipped for ordinary users.
        if (owner >= 0 && ::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("shared/work"));
        write(root.filePath(".env"), "QM_A=trusted\n");
        const QString planted = root.filePath("shared/.env");
        write(planted, "QM_A=planted\nQM_B=secret-value\n", mode_t(mode));
        if (owner >= 0)
            QCOMPARE(::chown(QFile::encodeName(planted).constData(), uid_t(owner), gid_t(owner)),
                     0);

        g_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keep_message);
        const QString used = config::load_dotenv(root.filePath("shared/work"));
        // The second load checks that the skipped file is named once per process, not once per
        // load. The temporary path is new for every row, so earlier rows cannot have used up the
        // message.
        config::load_dotenv(root.filePath("shared/work"));
        // The handler is restored before the checks, since a failing check leaves the function at
        // once.
        qInstallMessageHandler(previous);

        QCOMPARE(used, root.filePath(".env"));
        QCOMPARE(qEnvironmentVariable("QM_A"), QString("trusted"));
        QVERIFY(!qEnvironmentVariableIsSet("QM_B"));
        const QStringList about_planted = g_messages.filter(planted);
        QCOMPARE(about_planted.size(), 1);
        QVERIFY(!g_messages.join('\n').contains("secret-value"));
    }

    void missing_file_is_no_error() {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("deep/er"));
        // The walk may reach a real .env above the temporary folder; none must be inside it.
        const QString used = config::load_dotenv(root.filePath("deep/er"));
        // Holds for an empty result as well as for a file found higher up.
        QVERIFY(!used.startsWith(root.path()));
    }
};

// The loader needs no GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(TestConfig)
#include "test_config.moc"
