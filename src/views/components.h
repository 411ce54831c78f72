#pragma once

#include <QAccessible>
#include <QLabel>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QTimer;

// Themed building blocks shared by every view. Each one rebuilds its stylesheet from
// theme::colors_for on theme_changed; the keyed ones re-translate on locale_changed.

// Assistive tools see a painted widget as `role`. A check box reports its "checked" property, a
// list item its "selected" one, a progress bar the 0..1 "progress" one as a percentage; its press,
// toggle and menu actions reach it as the keys that do them (Return, Space, Menu), so the keyboard
// and the screen reader share one path. Call it in the constructor, before anything is shown.
void set_accessible_role(QWidget* widget, QAccessible::Role role);

// Tells assistive tools that a state of `widget` changed (checked, selected, ...).
void announce_state(QWidget* widget, QAccessible::State changed);

// Has assistive tools speak `widget` at once, wherever the focus is: an error or a toast, made
// with the alert role; a label with that role is named by its text.
void announce_alert(QWidget* widget);

// Sees every widget announce_alert is given, for tests: Qt passes accessibility events on only
// while an assistive tool listens, and a test process has none. An empty one stops watching.
void set_alert_observer(std::function<void(QWidget*)> observer);

// A form's error line, hidden until it has something to say. Assistive tools read it as an alert
// named by its text and hear each message as it is shown, wherever the focus is. Its own class,
// because Qt's accessibility for a plain QLabel comes before any role given to it.
class ErrorLine : public QLabel {
    Q_OBJECT

public:
    explicit ErrorLine(QWidget* parent);

    void show_message(const QString& message);
};

// One line that elides on the right to the current width; text() stays the full text.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_full_text; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    QString m_full_text;
};

// A 4 px bar, range 0..1 and value 0 until the caller sets them.
class LinearProgressBar : public QProgressBar {
    Q_OBJECT

public:
    explicit LinearProgressBar(QWidget* parent = nullptr);

private:
    void restyle(std::optional<bool> is_dark = std::nullopt);
};

// "to-do", "in-progress" or "done", shown with the filter label of that status.
class StatusChip : public QLabel {
    Q_OBJECT

public:
    explicit StatusChip(const QString& variant = QStringLiteral("to-do"),
                        QWidget* parent = nullptr);

    // Throws std::invalid_argument for a variant not in the table, changing nothing.
    void set_variant(const QString& variant);
    QString variant() const { return m_variant; }

private:
    void apply(const QString& variant, bool is_dark);

    QString m_variant;
};

// "⏱ 45 min": the stopwatch, the minutes and the translated minute suffix.
class TimeChip : public QLabel {
    Q_OBJECT

public:
    explicit TimeChip(int minutes = 0, QWidget* parent = nullptr);

    void set_minutes(int minutes);
    int minutes() const { return m_minutes; }

private:
    void retranslate_ui();
    void restyle(std::optional<bool> is_dark = std::nullopt);

    int m_minutes = 0;
};

// A red count: a 16 px circle up to 9, a pill that grows with the digits above.
class CountBadge : public QLabel {
    Q_OBJECT

public:
    explicit CountBadge(int count = 0, QWidget* parent = nullptr);

    void set_count(int count);
    int count() const { return m_count; }

private:
    void restyle(std::optional<bool> is_dark = std::nullopt);

    int m_count = 0;
};

// A 6 px red dot.
class NotificationDot : public QLabel {
    Q_OBJECT

public:
    explicit NotificationDot(QWidget* parent = nullptr);

private:
    void restyle(std::optional<bool> is_dark = std::nullopt);
};

// An arc turning clockwise once every 800 ms while running, shown in place of a label.
class ButtonSpinner : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal angle READ angle WRITE set_angle)

public:
    explicit ButtonSpinner(int diameter, QWidget* parent = nullptr);

    qreal angle() const { return m_angle; }
    void set_angle(qreal angle);
    QString color() const { return m_color; }
    void set_color(const QString& color);
    void start();
    void stop();
    bool is_running() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_angle = 0;
    QString m_color = QStringLiteral("#FFFFFF");
    QPropertyAnimation* m_animation;
};

// Shared look of the pill buttons: 40 px high, pointing hand, restyled with the theme.
class Md3Button : public QPushButton {
    Q_OBJECT

public:
    explicit Md3Button(const QString& text, QWidget* parent = nullptr);

protected:
    // Called from the constructor of each concrete button, when its style is known.
    void init_style();
    void restyle(std::optional<bool> is_dark = std::nullopt);
    virtual QString style_sheet(const QMap<QString, QString>& colors) const = 0;
    virtual void after_restyle(const QMap<QString, QString>& colors);
};

// A button whose label can give way to a spinner while work is running.
class Md3LoadingButton : public Md3Button {
    Q_OBJECT

public:
    bool is_loading() const { return m_loading; }
    void set_loading(bool loading);
    ButtonSpinner* spinner() const { return m_spinner; }

protected:
    Md3LoadingButton(const QString& text, int spinner_diameter, QString idle_spinner_color_key,
                     QWidget* parent);
    void resizeEvent(QResizeEvent* event) override;
    void after_restyle(const QMap<QString, QString>& colors) override;

private:
    void center_spinner();

    ButtonSpinner* m_spinner;
    QString m_idle_spinner_color_key;
    QString m_saved_text;
    bool m_loading = false;
};

class Md3FilledButton : public Md3LoadingButton {
    Q_OBJECT

public:
    explicit Md3FilledButton(const QString& text = {}, QWidget* parent = nullptr);

protected:
    QString style_sheet(const QMap<QString, QString>& colors) const override;
};

class Md3TextButton : public Md3LoadingButton {
    Q_OBJECT

public:
    explicit Md3TextButton(const QString& text = {}, QWidget* parent = nullptr);

protected:
    QString style_sheet(const QMap<QString, QString>& colors) const override;
};

class Md3FilledTonalButton : public Md3Button {
    Q_OBJECT

public:
    explicit Md3FilledTonalButton(const QString& text = {}, QWidget* parent = nullptr);

protected:
    QString style_sheet(const QMap<QString, QString>& colors) const override;
};

class Md3OutlinedButton : public Md3Button {
    Q_OBJECT

public:
    explicit Md3OutlinedButton(const QString& text = {}, QWidget* parent = nullptr);

protected:
    QString style_sheet(const QMap<QString, QString>& colors) const override;
};

// A 40 px round button showing one glyph.
class Md3IconButton : public Md3Button {
    Q_OBJECT

public:
    explicit Md3IconButton(const QString& icon_text = {}, QWidget* parent = nullptr);

protected:
    QString style_sheet(const QMap<QString, QString>& colors) const override;
};

// A transient message near the bottom of its parent: slides and fades in, stays 4 s, fades
// out and deletes itself. The message arrives translated.
class ErrorToast : public QLabel {
    Q_OBJECT

public:
    static constexpr int VISIBLE_MS = 4000;
    static constexpr int FADE_OUT_MS = 300;

    explicit ErrorToast(const QString& message, QWidget* parent);

    // The single-shot timer that starts the fade-out; tests fire it early.
    QTimer* dismiss_timer() const { return m_dismiss_timer; }

private:
    void fade_out();

    QGraphicsOpacityEffect* m_opacity;
    QTimer* m_dismiss_timer;
};
