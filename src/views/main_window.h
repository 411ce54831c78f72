#pragma once

#include "services/notification.h"
#include "services/update_service.h"
#include "views/dialogs/shortcuts_dialog.h"

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <functional>

#include <optional>

class AppBar;
class QPropertyAnimation;
class QStackedWidget;
class QVBoxLayout;
class QLabel;
class QPushButton;
class ShortcutsDialog;
class SpotlightOverlay;
class TopicListWidget;

// Operating system -> the address of its notification settings; systems without an entry
// (Linux) get no settings button.
extern const QMap<QString, QString> SETTINGS_DEEP_LINKS;
// "macos", "windows" or "linux": the key of this build's system in SETTINGS_DEEP_LINKS.
QString current_os_key();

// What the update banner asks of the update service; tests replace it.
struct UpdateActions {
    std::function<bool()> can_apply_silently = update_service::can_apply_silently;
    std::function<std::optional<QString>(const update_service::UpdateResult&)> download =
        [](const update_service::UpdateResult& result) {
            return update_service::download_update(result);
        };
    std::function<bool(const QString&)> apply = update_service::apply_update;
    std::function<void()> restart = update_service::restart_app;
    std::function<void(const QString&)> open_download = update_service::open_download;
};

// Downloads, verifies and installs an update off the UI thread.
class UpdateApplyWorker final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateApplyWorker)

public:
    UpdateApplyWorker(const update_service::UpdateResult& result, UpdateActions actions,
                      QObject* parent = nullptr);

signals:
    void succeeded();
    void failed();

protected:
    void run() override;

private:
    update_service::UpdateResult m_result;
    UpdateActions m_actions;
};

// Slim banner under the app bar: a newer version exists. Installs it in place where this
// installation can replace itself, else sends the user to the download.
class UpdateBanner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateBanner)

public:
    UpdateBanner(const update_service::UpdateResult& result, QWidget* parent = nullptr);

    // Replaces the update service for the banners created afterwards; an empty value
    // restores it.
    static void set_actions_for_tests(std::optional<UpdateActions> actions);

    bool can_update_in_place() const { return m_in_place; }
    QLabel* message_label() const { return m_message; }
    QPushButton* action_button() const { return m_action; }
    QPushButton* dismiss_button() const { return m_dismiss; }
    UpdateApplyWorker* worker() const { return m_worker; }

signals:
    void dismissed();

private:
    void on_action_clicked();
    void on_apply_failed();
    void restyle(bool is_dark);
    void retranslate_ui();
    QString action_text() const;

    update_service::UpdateResult m_result;
    UpdateActions m_actions;
    bool m_in_place = false;
    QLabel* m_message;
    QPushButton* m_action;
    QPushButton* m_dismiss;
    QPointer<UpdateApplyWorker> m_worker;
};

// Slim red banner: desktop notifications cannot be delivered. Keeps fixed colours in both
// themes so it reads as an alarm.
class NotificationPermissionBanner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationPermissionBanner)

public:
    NotificationPermissionBanner(notification::NotificationAvailability reason,
                                 QWidget* parent = nullptr,
                                 const QString& os_key = current_os_key());

    notification::NotificationAvailability reason() const { return m_reason; }
    QLabel* message_label() const { return m_message; }
    // Absent where no deep link applies.
    QPushButton* settings_button() const { return m_settings; }
    QPushButton* dismiss_button() const { return m_dismiss; }

signals:
    void dismissed();

private:
    void retranslate_ui();

    notification::NotificationAvailability m_reason;
    QString m_deep_link;
    QLabel* m_message;
    QPushButton* m_settings = nullptr;
    QPushButton* m_dismiss;
};

// The single frameless top-level window: app bar as title bar, banners, the drawer with the
// topic sidebar and the content area. It resizes itself from a thin band along its edges,
// shows error toasts for every controller and, in tray mode, hides instead of closing.
class MainWindow final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    static constexpr int DRAWER_FULL_WIDTH = 280;
    static constexpr int DRAWER_ANIM_MS = 250;
    static constexpr int RESIZE_MARGIN = 6;
    // Ctrl+1 to Ctrl+9 open the first nine topics of the sidebar.
    static constexpr int MAX_NUMBERED_TOPIC = 9;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    TopicListWidget* topic_list() const { return m_topic_list; }
    QStackedWidget* content_area() const { return m_content_area; }
    AppBar* app_bar() const { return m_app_bar; }
    // Hidden until opened; covers the central widget while shown.
    SpotlightOverlay* spotlight() const { return m_spotlight; }

    // The result of the update check, signature included, so the banner can verify the
    // package it downloads.
    void show_update_banner(const update_service::UpdateResult& result);
    void show_update_banner(const QString& version, const QString& download_url);
    // Both do nothing while their banner is shown; either arrival order leaves the update
    // banner above the notification banner.
    void show_notification_permission_banner(notification::NotificationAvailability reason);

    // The already translated message as a transient toast over the window.
    void show_error(const QString& message);
    // When on, closing the window hides it.
    void set_tray_mode(bool enabled);
    bool tray_mode() const { return m_tray_mode; }
    // Closes the window also in tray mode.
    void quit_for_real();

    // The edges of `frame` (right and bottom being its last column and row) within `margin`
    // pixels of `global`; each band is margin + 1 pixels deep.
    static Qt::Edges edges_at(const QRect& frame, const QPoint& global, int margin = RESIZE_MARGIN);
    // The resize cursor for a combination of edges; none without an edge.
    static std::optional<Qt::CursorShape> cursor_for(Qt::Edges edges);

    std::optional<Qt::CursorShape> active_edge_cursor() const { return m_active_cursor; }
    QWidget* drawer() const { return m_drawer; }
    bool drawer_expanded() const { return m_drawer_expanded; }
    QPropertyAnimation* drawer_animation() const { return m_drawer_animation; }
    QVBoxLayout* root_layout() const { return m_root_layout; }
    NotificationPermissionBanner* notification_banner() const { return m_notification_banner; }
    UpdateBanner* update_banner() const { return m_update_banner; }

    // Opens the sheet of the keyboard shortcuts (F1, or ? outside a text field); while it is
    // open, the one shown.
    void show_shortcuts();
    ShortcutsDialog* shortcuts_sheet() const { return m_shortcuts_sheet; }
    // The rows of the sheet, in order.
    const QList<ShortcutsDialog::Entry>& shortcut_entries() const { return m_shortcut_entries; }

signals:
    void spotlight_requested();
    // Ctrl+R or the sidebar's "Due for review" entry.
    void review_requested();
    // Ctrl+Shift+N or Insert: a new item in the topic that is open, if one is.
    void new_item_requested();
    // Ctrl+, (the gear's request).
    void settings_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Binds every shortcut of the window and keeps the rows of its sheet.
    void add_shortcuts();
    // Ctrl+1 to Ctrl+9: the topic at that place in the sidebar.
    void open_topic_at(int index);
    bool update_banner_shown() const { return !m_update_banner.isNull(); }
    void toggle_drawer();
    void update_resize_cursor(Qt::Edges edges);
    void restyle(bool is_dark);
    void retranslate_ui();

    AppBar* m_app_bar;
    TopicListWidget* m_topic_list;
    QStackedWidget* m_content_area;
    QWidget* m_drawer;
    QVBoxLayout* m_root_layout;
    QPropertyAnimation* m_drawer_animation;
    SpotlightOverlay* m_spotlight;
    bool m_drawer_expanded = true;
    std::optional<Qt::CursorShape> m_active_cursor;
    bool m_tray_mode = false;
    bool m_quitting = false;
    QPointer<UpdateBanner> m_update_banner;
    QPointer<NotificationPermissionBanner> m_notification_banner;
    // Toasts place themselves against the central widget's size: errors raised before the
    // first show wait here until the window is laid out.
    bool m_laid_out = false;
    QStringList m_waiting_errors;
    QList<ShortcutsDialog::Entry> m_shortcut_entries;
    QPointer<ShortcutsDialog> m_shortcuts_sheet;
};
