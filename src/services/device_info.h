#pragma once

#include <QString>

#include <optional>

// What every sync event tells about the machine it came from.
namespace device_info {

struct DeviceInfo {
    std::optional<QString> device_model; // the network host name
    std::optional<QString> os_version;
    std::optional<QString> app_version;

    bool operator==(const DeviceInfo&) const = default;
};

// The facts the OS version is made of, as the platform reports them.
struct Platform {
    QString system;      // "Darwin", "Windows", "Linux", or another system's name
    QString release;     // kernel release on Linux, the release ("11") on Windows
    QString version;     // the full version text on Windows
    QString mac_version; // product version on macOS, e.g. "14.5"
};

std::optional<QString> os_version(const Platform& platform);
Platform current_platform();

DeviceInfo collect();

} // namespace device_info
