#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

class QLabel;
class ElidedLabel;
class QPropertyAnimation;
class QPushButton;
class QToolButton;

// Custom controls in place of stock Qt widgets; the first three keep the signal and method
// names of the widgets they replace.

// Minus / value / plus, in place of a spin box. Styled by the application stylesheet.
class AppleStepper : public QWidget {
    Q_OBJECT

public:
    explicit AppleStepper(QWidget* parent = nullptr);

    int value() const { return m_value; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    QString suffix() const { return m_suffix; }
    // The setters never emit valueChanged; only the user's steps do.
    void setValue(int value);
    void setRange(int minimum, int maximum);
    void setSuffix(const QString& suffix);

    QPushButton* minus_button() const { return m_minus; }
    QPushButton* plus_button() const { return m_plus; }
    QLabel* value_label() const { return m_label; }

signals:
    void valueChanged(int value);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void step(int delta);
    void refresh();
    void set_focused(bool focused);

    int m_value = 0;
    int m_minimum = 0;
    int m_maximum = 99;
    QString m_suffix;
    QPushButton* m_minus;
    QLabel* m_label;
    QPushButton* m_plus;
};

// A sliding on/off switch, in place of a check box.
// A switch. Tab reaches it and Space or Return flips it; assistive tools see a check box.
class AppleToggle : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal progress READ progress WRITE set_progress)
    Q_PROPERTY(bool checked READ isChecked)

public:
    explicit AppleToggle(bool checked = false, QWidget* parent = nullptr);

    bool isChecked() const { return m_checked; }
    void setChecked(bool checked);
    qreal progress() const { return m_progress; }
    void set_progress(qreal progress);

signals:
    void toggled(bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_checked;
    qreal m_progress;
    QPropertyAnimation* m_animation;
};

// The round done-marker of an item card: fills and shows a tick when checked. Assistive tools see
// a check box; its card names it and takes the focus for it.
class AppleCheckCircle : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal progress READ progress WRITE set_progress)
    Q_PROPERTY(bool checked READ isChecked)

public:
    explicit AppleCheckCircle(bool checked = false, QWidget* parent = nullptr);

    bool isChecked() const { return m_checked; }
    void setChecked(bool checked, bool animate = true);
    bool is_hovered() const { return m_hovered; }
    qreal progress() const { return m_progress; }
    void set_progress(qreal progress);
    // Everything is painted at this opacity (1 by default); a fading card sets it.
    void set_opacity(qreal opacity);

signals:
    void toggled(bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_checked;
    bool m_hovered = false;
    qreal m_progress;
    qreal m_opacity = 1.0;
    QPropertyAnimation* m_animation;
};

// The draggable title row of a frameless dialog, with a red close dot. A long title elides.
class DialogTitleBar : public QWidget {
    Q_OBJECT

public:
    explicit DialogTitleBar(const QString& title, QWidget* parent = nullptr);

    ElidedLabel* title_label() const { return m_title; }
    QToolButton* close_button() const { return m_close; }
    void apply_colors(const QString& on_surface);

signals:
    void close_clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QToolButton* m_close;
    ElidedLabel* m_title;
    // Set while the window is moved by hand because the window system refused to move it.
    bool m_dragging = false;
    QPoint m_drag_offset;
};
