/*
 * Gathers the host name, a readable OS version and the app version into one DeviceInfo.
 * current_platform() sorts what QSysInfo reports into a Platform, and os_version() turns that into
 * text without asking the system itself, so it gives the same answer for the same input on any
 * machine.
 */
#include "services/device_info.h"

#include "config.h"

#include <QSysInfo>

namespace device_info {

std::optional<QString> os_version(const Platform& platform) {
    if (platform.system == QLatin1String("Darwin"))
        return platform.mac_version.isEmpty() ? QStringLiteral("macOS")
                                              : QStringLiteral("macOS ") + platform.mac_version;
    if (platform.system == QLatin1String("Windows")) {
        // With both fields empty, trimmed() leaves a plain "Windows".
        const QString release = platform.release.isEmpty() ? platform.version : platform.release;
        return (QStringLiteral("Windows ") + release).trimmed();
    }
    if (platform.system == QLatin1String("Linux"))
        return QStringLiteral("Linux ") + platform.release;
    if (platform.system.isEmpty())
        return std::nullopt;
    return platform.system;
}

Platform current_platform() {
    Platform platform;
    const QString kernel = QSysInfo::kernelType();
    if (kernel == QLatin1String("linux")) {
        platform.system = QStringLiteral("Linux");
        platform.release = QSysInfo::kernelVersion();
    } else if (kernel == QLatin1String("darwin")) {
        platform.system = QStringLiteral("Darwin");
        platform.release = QSysInfo::kernelVersion();
        platform.mac_version = QSysInfo::productVersion();
    } else if (kernel == QLatin1String("winnt")) {
        platform.system = QStringLiteral("Windows");
        platform.release = QSysInfo::productVersion();
        platform.version = QSysInfo::kernelVersion();
    } else {
        // Other systems name themselves the way uname does.
        platform.system = kernel.isEmpty() ? QString() : kernel.front().toUpper() + kernel.mid(1);
        platform.release = QSysInfo::kernelVersion();
    }
    // QSysInfo says "unknown" when it cannot tell; cleared, os_version() gives "macOS" instead of
    // "macOS unknown".
    if (platform.mac_version == QLatin1String("unknown"))
        platform.mac_version.clear();
    return platform;
}

DeviceInfo collect() {
    DeviceInfo info;
    const QString host = QSysInfo::machineHostName();
    // An empty host name leaves the field unset rather than set to an empty string.
    if (!host.isEmpty())
        info.device_model = host;
    info.os_version = os_version(current_platform());
    info.app_version = QString::fromLatin1(config::APP_VERSION);
    return info;
}

} // namespace device_info
