#include "services/sync_service.h"

#include "db/repository.h"
#include "services/auth.h"

namespace sync_service {

SyncResult sync_now(const QString& device, const std::function<void(int)>& on_progress) {
    const auto report = [&](int percent) {
        if (on_progress)
            on_progress(percent);
    };
    // An unreachable backend must fail the sync, not read as "nobody signed in".
    const std::optional<User> user = auth::current_user_or_raise();
    if (!user) {
        report(100);
        return SyncResult{false, device};
    }
    // Whole-number part of p × 0.9, in integers so 50 gives 45 and not 44.
    const bool changed = repository::has_pending_changes(
        user->last_sync_at, [&](int percent) { report(percent * 9 / 10); });
    if (!changed) {
        report(100);
        return SyncResult{false, device};
    }
    repository::record_sync_event(user->id, device, QString::fromLatin1(TRIGGER_MANUAL));
    report(100);
    return SyncResult{true, device};
}

} // namespace sync_service
