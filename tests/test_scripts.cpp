// The set-up scripts a newcomer meets first, run against stand-ins for dpkg, apt-get and CMake:
// what they would install and build, without installing or building anything.

#include "source_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString SOURCE_DIR = QStringLiteral(QUILLMARK_SOURCE_DIR);

void write_executable(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every package named in install-deps' list, as the script itself sees it.
QStringList listed_packages() {
    QProcess bash;
    bash.start("bash",
               {"-c", "source <(sed -n '/^PACKAGES=(/,/^)/p' \"$0\"); echo \"${PACKAGES[@]}\"",
                SOURCE_DIR + "/scripts/install-deps"});
    bash.waitForFinished();
    return QString::fromUtf8(bash.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
}

} // namespace

class TestScripts : public QObject {
    Q_OBJECT

private slots:
    // A stand-in dpkg database (tests/support/fake-dpkg-query answers both per-package and
    // whole-database queries) where every listed package is installed; the Qt SVG headers are
    // installed under their real name, which provides the virtual one, as on Debian 12.
    void install_deps_installs_only_what_is_missing_data() {
        QTest::addColumn<QString>("missing");
        QTest::newRow("complete") << QString();
        QTest::newRow("one missing") << "jq";
    }

    void install_deps_installs_only_what_is_missing() {
        QFETCH(QString, missing);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        QStringList database;
        for (const QString& package : listed_packages())
            if (package != missing && package != "libqt6svg6-dev" && package != "qt6-svg-dev")
                database << "ii |" + package + "|";
        database << "ii |qt6-svg-dev|libqt6svg6-dev (= 6.4.2-2), qt6-svg-private-dev";
        database << "un |libqt6svg6-dev|";
        QFile db(bin.filePath("db"));
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.write(database.join('\n').toUtf8() + '\n');
        db.close();
        write_executable(bin.filePath("dpkg-query"),
                         read(SOURCE_DIR + "/tests/support/fake-dpkg-query"));
        write_executable(bin.filePath("apt-get"),
                         "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/apt-calls\"\n");
        write_executable(bin.filePath("sudo"), "#!/bin/sh\nexec \"$@\"\n");

        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", bin.path() + ":" + environment.value("PATH"));
        script.setProcessEnvironment(environment);
        script.start(SOURCE_DIR + "/scripts/install-deps", {});
        QVERIFY(script.waitForFinished(30000));
        QCOMPARE(script.exitCode(), 0);
        const QByteArray calls = read(bin.filePath("apt-calls"));
        // Only the missing package is installed; a virtual name never counts as missing.
        if (missing.isEmpty())
            QCOMPARE(calls, QByteArray());
        else
            QVERIFY2(calls.contains("install") && calls.trimmed().endsWith(" " + missing.toUtf8()),
                     calls.constData());
    }

    // scripts/run builds what it starts, the program and the local backend, not the tests.
    void run_builds_only_what_it_runs() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QDir(root.path()).mkpath("scripts"));
        QVERIFY(QDir(root.path()).mkpath("build"));
        QVERIFY(QDir(root.path()).mkpath("bin"));
        for (const QString& name : {QStringLiteral("run"), QStringLiteral("build")})
            write_executable(root.filePath("scripts/" + name),
                             read(SOURCE_DIR + "/scripts/" + name));
        write_executable(root.filePath("scripts/install-deps"), "#!/bin/sh\n");
        write_executable(root.filePath("scripts/localbase-up"), "#!/bin/sh\n");
        write_executable(root.filePath("build/quillmark"), "#!/bin/sh\n");
        write_executable(root.filePath("bin/cmake"),
                         "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/cmake-calls\"\n");

        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", root.filePath("bin") + ":" + environment.value("PATH"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        script.setProcessEnvironment(environment);
        script.start(root.filePath("scripts/run"), {});
        QVERIFY(script.waitForFinished(30000));
        QCOMPARE(script.exitCode(), 0);
        const QStringList calls = QString::fromUtf8(read(root.filePath("bin/cmake-calls")))
                                      .split('\n', Qt::SkipEmptyParts);
        const QStringList builds = calls.filter("--build");
        QCOMPARE(builds.size(), 1);
        QVERIFY2(builds.first().endsWith("--target quillmark quillmark-localbase"),
                 qPrintable(builds.first()));
    }
};

QTEST_GUILESS_MAIN(TestScripts)
#include "test_scripts.moc"
