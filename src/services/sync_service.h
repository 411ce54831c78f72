#pragma once

#include <QString>

#include <functional>

// A manual sync: record that this device has seen the account's data up to now, but only
// when something changed since the last recorded sync.
namespace sync_service {

struct SyncResult {
    bool changed = false; // something had changed and a sync was recorded
    QString device;       // the device label it was (or would have been) recorded under
};

inline constexpr char TRIGGER_MANUAL[] = "manual";

// Blocks for several round trips; progress is a whole percentage, the change check taking
// the first 90 and the recording the last 10. Backend and network errors reach the caller.
SyncResult sync_now(const QString& device = QStringLiteral("Desktop"),
                    const std::function<void(int)>& on_progress = {});

} // namespace sync_service
