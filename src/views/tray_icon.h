#pragma once

#include "services/reminder_control.h"

#include <QSystemTrayIcon>

#include <optional>

class QAction;
class QMenu;
class QTimer;

// Keeps the program, and its reminders, running while the window is closed. It only emits;
// the lifecycle controller wires the signals to the window and the scheduler.
class TrayIcon final : public QSystemTrayIcon {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrayIcon)

public:
    explicit TrayIcon(QWidget* parent = nullptr);

    static bool is_supported();
    // Test seam: answer is_supported() with `supported` instead of asking the desktop; an
    // empty value asks the desktop again.
    static void override_support_for_tests(std::optional<bool> supported);

    QMenu* menu() const { return m_menu; }
    QAction* open_action() const { return m_open; }
    // The entry that opens the pause menu.
    QAction* pause_action() const;
    QMenu* pause_menu() const { return m_pause_menu; }
    QAction* pause_length_action(reminder_control::PauseLength length) const;
    QAction* resume_action() const { return m_resume; }
    QAction* quit_action() const { return m_quit; }

signals:
    void open_requested();
    void pause_requested(reminder_control::PauseLength length);
    void resume_requested();
    void quit_requested();

private:
    void retranslate_ui();
    // The tooltip says until when reminders are paused; looks again when the pause ends.
    void update_pause();
    void on_activated(QSystemTrayIcon::ActivationReason reason);

    QMenu* m_menu;
    QAction* m_open;
    QMenu* m_pause_menu;
    QList<QAction*> m_pause_lengths;
    QAction* m_resume;
    QAction* m_quit;
    QTimer* m_pause_end;
};
