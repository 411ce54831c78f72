#pragma once

#include <QLineEdit>
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

// The painted brand mark: a rounded blue square with a white zig-zag, drawn on a 28-unit grid
// scaled to the widget's side.
class LogoWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogoWidget)

public:
    explicit LogoWidget(int size = 28, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Close, minimize and zoom lights; their glyphs show only while the pointer is over the group.
class WindowControls final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowControls)

public:
    static constexpr int DIAMETER = 13;

    explicit WindowControls(QWidget* parent = nullptr);

    QToolButton* close_button() const { return m_close; }
    QToolButton* minimize_button() const { return m_minimize; }
    QToolButton* zoom_button() const { return m_zoom; }

signals:
    void close_clicked();
    void minimize_clicked();
    void zoom_clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QToolButton* make_light(const QString& color, const QString& glyph);
    void set_glyphs_visible(bool visible);

    QToolButton* m_close;
    QToolButton* m_minimize;
    QToolButton* m_zoom;
};

// Logo and product title as one target: a left press anywhere on it, or Return or Space on it,
// leads home.
class BrandButton final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrandButton)

public:
    explicit BrandButton(QWidget* parent = nullptr);

    QLabel* title_label() const { return m_title; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title;
};

// A read-only field that looks like search but only opens the Spotlight overlay, on a click or on
// Return or Space.
class SearchTriggerField final : public QLineEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchTriggerField)

public:
    explicit SearchTriggerField(QWidget* parent = nullptr);

signals:
    void activated();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The frameless main window's title bar. It only emits signals; the window, the lifecycle
// controller and the topic controller answer them.
class AppBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppBar)

public:
    explicit AppBar(QWidget* parent = nullptr);

    void set_update_available(bool available);
    // Shown while the backend is unreachable, with the number of writes waiting to be sent.
    void set_offline(bool offline, int waiting);

    WindowControls* window_controls() const { return m_controls; }
    QToolButton* drawer_toggle() const { return m_drawer_toggle; }
    BrandButton* brand() const { return m_brand; }
    SearchTriggerField* search_field() const { return m_search; }
    QToolButton* update_indicator() const { return m_update_indicator; }
    QLabel* offline_indicator() const { return m_offline; }
    QToolButton* settings_button() const { return m_settings; }
    QToolButton* avatar_button() const { return m_avatar; }
    // Whether the topics drawer is open; the toggle's name offers the opposite. The bar follows
    // its own clicks; the window tells it of any other change.
    bool is_drawer_open() const { return m_drawer_open; }
    void set_drawer_open(bool open);

signals:
    void drawer_toggled();
    void spotlight_requested();
    void home_requested();
    void settings_requested();
    void update_button_clicked();
    void tips_requested();
    void sign_out_requested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void restyle(bool is_dark);
    void retranslate_ui();
    void toggle_zoom();
    void show_account_menu();

    WindowControls* m_controls;
    QToolButton* m_drawer_toggle;
    BrandButton* m_brand;
    SearchTriggerField* m_search;
    QToolButton* m_update_indicator;
    QLabel* m_offline;
    int m_waiting = 0;
    QToolButton* m_settings;
    QToolButton* m_avatar;
    bool m_is_dark = false;
    bool m_drawer_open = true;
};
