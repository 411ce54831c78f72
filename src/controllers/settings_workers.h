#pragma once

#include "models/records.h"
#include "models/user.h"

#include <QThread>

#include <functional>
#include <optional>

// Fetches what the settings dialog shows: the reminder settings and the signed-in user. Always
// emits `succeeded`, with nothing for a read that failed, so the wait cursor always goes.
class SettingsDataWorker final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsDataWorker)

public:
    explicit SettingsDataWorker(QObject* parent = nullptr);

signals:
    void succeeded(const std::optional<ReminderSettings>& settings,
                   const std::optional<User>& user);

protected:
    void run() override;
};

// Reads the stored reminder settings after the settings dialog closed. The jobs are registered
// on the UI thread from the result, where the session can be checked first: a sign-out while the
// read ran must not bring the old account's jobs back. Emits nothing when the read fails or
// there are no settings, which leaves the jobs as they are.
class SettingsCloseRefreshWorker final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsCloseRefreshWorker)

public:
    using Read = std::function<std::optional<ReminderSettings>()>;

    explicit SettingsCloseRefreshWorker(QObject* parent = nullptr);

    // Replaces the settings read of the workers started afterwards (it runs on their thread); an
    // empty function restores the repository's. For tests that hold a read open.
    static void set_read_for_tests(Read read);

signals:
    void succeeded(const ReminderSettings& settings);

protected:
    void run() override;

private:
    Read m_read;
};
