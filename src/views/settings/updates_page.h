#pragma once

#include "services/update_service.h"
#include "views/main_window.h"
#include "views/settings/settings_page.h"

#include <QPointer>

#include <optional>

class Md3FilledButton;
class QLabel;

// The version, the time of the last check, a check on demand and, where this installation can
// replace itself, the install with a restart.
class UpdatesPage final : public SettingsPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdatesPage)

public:
    explicit UpdatesPage(QWidget* parent = nullptr);
    // An install still running finishes on its own, and still restarts the program.
    ~UpdatesPage() override;

    // Replaces the update service's install actions for the pages created afterwards; an empty
    // value restores them.
    static void set_actions_for_tests(std::optional<UpdateActions> actions);

    // "2026-03-05 14:07 UTC".
    static QString format_check_time(const QDateTime& utc);

    void check_now();
    void install();

    QLabel* version_value() const { return m_version; }
    QLabel* last_checked_value() const { return m_last_checked; }
    Md3FilledButton* check_button() const { return m_check; }
    QLabel* result_line() const { return m_result; }
    Md3FilledButton* install_button() const { return m_install; }
    UpdateApplyWorker* worker() const { return m_worker; }

private:
    // Shows the outcome of a check: nothing means it failed.
    void finish_check(const std::optional<update_service::UpdateResult>& result);
    void on_install_failed();
    void show_result(const char* key, const QString& version = {});
    void retranslate_state();

    UpdateActions m_actions;
    QLabel* m_version;
    QLabel* m_last_checked;
    Md3FilledButton* m_check;
    QLabel* m_result;
    Md3FilledButton* m_install;
    bool m_checking = false;
    bool m_updating = false;
    const char* m_result_key = nullptr;
    QString m_result_version;
    std::optional<update_service::UpdateResult> m_pending;
    QPointer<UpdateApplyWorker> m_worker;
};
