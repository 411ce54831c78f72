#pragma once

#include "services/sync_service.h"
#include "views/components.h"
#include "views/settings/settings_page.h"

#include <QPointer>
#include <QThread>

#include <optional>

class LinearProgressBar;
class Md3FilledButton;
class QLabel;

// A manual sync off the UI thread, with progress.
class SyncWorker final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncWorker)

public:
    explicit SyncWorker(QObject* parent = nullptr);

signals:
    void progress(int percent);
    void succeeded(const sync_service::SyncResult& result);
    void failed(const QString& message);

protected:
    void run() override;
};

// Export of the progress to Markdown or PDF, the manual sync and the last-sync line.
class DataPage final : public SettingsPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DataPage)

public:
    DataPage(const std::optional<QString>& last_sync_at,
             const std::optional<QString>& last_sync_device, QWidget* parent = nullptr);
    // A sync still running finishes on its own.
    ~DataPage() override;

    // The time in local time and the active language's short date and time format (from ISO
    // 8601) and the device; "never" without a time; the stored text when it does not parse.
    static QString format_last_sync(const std::optional<QString>& when,
                                    const std::optional<QString>& device);

    Md3FilledButton* export_button() const { return m_export; }
    Md3FilledButton* sync_button() const { return m_sync; }
    LinearProgressBar* progress_bar() const { return m_bar; }
    QLabel* percent_label() const { return m_percent; }
    QLabel* status_line() const { return m_status; }
    QLabel* export_error_line() const { return m_export_error; }
    QLabel* last_sync_value() const { return m_last_sync; }
    // How many changes wait to be sent to the backend.
    QLabel* waiting_line() const { return m_waiting; }
    SyncWorker* worker() const { return m_worker; }

    void export_progress();
    void show_export_error(const char* key, const QString& path, const char* reason);
    void show_waiting(int waiting);
    void sync_now();

private:
    void on_progress(int percent);
    void on_synced(const sync_service::SyncResult& result);
    void on_sync_failed(const QString& message);
    void end_sync();
    void show_status(const char* key);
    QString export_failure_text() const;

    std::optional<QString> m_last_sync_at;
    std::optional<QString> m_last_sync_device;
    const char* m_status_key = nullptr;
    const char* m_export_failure = nullptr; // the failed export's text key; none: no failure
    QString m_export_path;
    Md3FilledButton* m_export;
    ErrorLine* m_export_error;
    Md3FilledButton* m_sync;
    LinearProgressBar* m_bar;
    QLabel* m_percent;
    QLabel* m_status;
    QLabel* m_last_sync;
    QLabel* m_waiting;
    QPointer<SyncWorker> m_worker;
};
