#pragma once

#include <QSystemTrayIcon>

#include <optional>

class QAction;
class QMenu;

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
    QAction* pause_action() const { return m_pause; }
    QAction* quit_action() const { return m_quit; }

signals:
    void open_requested();
    void pause_toggled(bool paused);
    void quit_requested();

private:
    void retranslate_ui();
    void on_activated(QSystemTrayIcon::ActivationReason reason);

    QMenu* m_menu;
    QAction* m_open;
    QAction* m_pause;
    QAction* m_quit;
};
