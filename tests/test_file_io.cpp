/*
 * Checks that an atomic write replaces earlier content, applies the requested permissions and
 * reports failure through its result. After both success and failure the folder is listed, to
 * prove that no temporary file stays behind.
 */
#include "file_io.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class TestFileIo : public QObject {
    Q_OBJECT

private slots:
    void replaces_content_with_requested_mode_and_leaves_no_temporary() {
        QTemporaryDir dir;
        const QString path = dir.filePath("session.json");
        QVERIFY(file_io::write_file_atomically(path, "first", 0600));
        QVERIFY(file_io::write_file_atomically(path, "second", 0600));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("second"));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The mask drops the file type bits that st_mode also holds, leaving the permissions: read
        // and write for the owner, nothing for others.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"session.json"});
    }

    void failure_is_reported_and_leaves_no_temporary() {
        QTemporaryDir dir;
        // The missing parent folder is not created; the write simply returns false.
        QVERIFY(!file_io::write_file_atomically(dir.filePath("missing/settings.json"), "x"));
        // A rename over a non-empty folder fails after the temporary file was written.
        QVERIFY(QDir(dir.path()).mkpath("occupied/child"));
        QVERIFY(!file_io::write_file_atomically(dir.filePath("occupied"), "x"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestFileIo)
#include "test_file_io.moc"
