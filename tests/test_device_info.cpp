/*
 * Checks how one readable system text is built from four raw platform strings, and that the record
 * collected for the running machine agrees with what Qt reports. The table test passes its strings
 * in a Platform value, so the macOS and Windows cases run on a Linux machine too. The last test
 * reads the real machine instead, and its expected system text makes it pass on Linux only.
 */
#include "services/device_info.h"

#include <QSysInfo>
#include <QTest>

using device_info::Platform;

class TestDeviceInfo : public QObject {
    Q_OBJECT

private slots:
    void os_version_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("release");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("mac_version");
        QTest::addColumn<QString>("expected"); // empty: absent

        // Darwin's own release, 23.5.0, is a kernel number and must not show; the number in the
        // text comes from mac_version alone.
        QTest::newRow("macOS") << "Darwin"
                               << "23.5.0"
                               << ""
                               << "14.5"
                               << "macOS 14.5";
        QTest::newRow("macOS, version unknown") << "Darwin"
                                                << "23.5.0"
                                                << ""
                                                << ""
                                                << "macOS";
        // The release wins over the version text when both are known.
        QTest::newRow("Windows release") << "Windows"
                                         << "11"
                                         << "10.0.22631"
                                         << ""
                                         << "Windows 11";
        QTest::newRow("Windows with an empty release: the version text") << "Windows"
                                                                         << ""
                                                                         << "10.0.22631"
                                                                         << ""
                                                                         << "Windows 10.0.22631";
        QTest::newRow("Windows with nothing known") << "Windows"
                                                    << ""
                                                    << ""
                                                    << ""
                                                    << "Windows";
        // Linux takes the release as Windows does, but "#1 SMP" in the version column must not
        // reach the text.
        QTest::newRow("Linux kernel release") << "Linux"
                                              << "6.1.0-18-amd64"
                                              << "#1 SMP"
                                              << ""
                                              << "Linux 6.1.0-18-amd64";
        // A system outside the three known ones gives its bare name, even though its release 14.0
        // is known.
        QTest::newRow("another system") << "FreeBSD"
                                        << "14.0"
                                        << ""
                                        << ""
                                        << "FreeBSD";
        // Without a name there is no text at all; the release 1.0 is not shown alone.
        QTest::newRow("nameless system") << ""
                                         << "1.0"
                                         << ""
                                         << ""
                                         << "";
    }

    void os_version() {
        QFETCH(QString, system);
        QFETCH(QString, release);
        QFETCH(QString, version);
        QFETCH(QString, mac_version);
        QFETCH(QString, expected);
        const std::optional<QString> text =
            device_info::os_version(Platform{system, release, version, mac_version});
        // The empty column stands for nullopt, so a function that returned a present but empty
        // string would fail the nameless row.
        QCOMPARE(text, expected.isEmpty() ? std::nullopt : std::optional(expected));
    }

    void collect_describes_this_machine() {
        const device_info::DeviceInfo info = device_info::collect();
        // This literal has to change together with the version the application reports.
        QCOMPARE(info.app_version, std::optional<QString>("1.0.0"));
        const QString host = QSysInfo::machineHostName();
        // An empty host name must be reported as absent, not as an empty model.
        QCOMPARE(info.device_model, host.isEmpty() ? std::nullopt : std::optional(host));
        QCOMPARE(info.os_version, std::optional("Linux " + QSysInfo::kernelVersion()));
    }
};

QTEST_GUILESS_MAIN(TestDeviceInfo)
#include "test_device_info.moc"
