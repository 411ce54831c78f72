#pragma once

#include "services/tips.h"

#include <QFrame>
#include <QList>

class Md3IconButton;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;

// The small animated glyph of a tip category (bulb, bell or turning arrows). Its 40 ms tick runs
// only while it is on screen: not while hidden, nor while its window is hidden or minimised.
class TipIconWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TipIconWidget)

public:
    static constexpr int SIZE = 36;
    static constexpr int TICK_MS = 40;

    explicit TipIconWidget(QWidget* parent = nullptr);

    QString category() const { return m_category; }
    void set_category(const QString& category);
    qreal phase() const { return m_phase; }
    QTimer* tick_timer() const { return m_timer; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow_visibility();
    void tick();

    QString m_category = QStringLiteral("getting_started");
    qreal m_phase = 0;
    QTimer* m_timer;
    QWidget* m_watched_window = nullptr;
};

// A one-line strip on the home page rotating through the tips not yet dismissed, every 6 s:
// icon, title and shortened body, a next and a dismiss button. A click elsewhere on it opens
// the tips dialog.
class TipBanner final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TipBanner)

public:
    static constexpr int ROTATE_MS = 6000;
    static constexpr int FADE_MS = 220;
    static constexpr int BODY_CHAR_LIMIT = 84;

    explicit TipBanner(QWidget* parent = nullptr);

    // Reloads the tips not dismissed and shows the first, or hides the banner without any.
    void refresh();

    // The body's first sentence, ending in punctuation, cut to 84 characters at a word.
    static QString short_text(const QString& body);

    QList<tips::Tip> listed_tips() const { return m_tips; }
    int index() const { return m_index; }
    QLabel* title_label() const { return m_title; }
    QLabel* body_label() const { return m_body; }
    Md3IconButton* next_button() const { return m_next; }
    Md3IconButton* dismiss_button() const { return m_dismiss; }
    TipIconWidget* icon() const { return m_icon; }
    QTimer* rotate_timer() const { return m_rotate; }
    QPropertyAnimation* fade_animation() const { return m_fade; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // Return or Space opens the tips, as a click does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The tips not dismissed yet, from the first.
    void show_undismissed(const QSet<QString>& dismissed);
    void open_dialog_with(const QSet<QString>& dismissed);
    void render(bool animate);
    void advance();
    void dismiss_current();
    void open_dialog();
    void restyle();
    void retranslate_ui();

    QList<tips::Tip> m_tips;
    int m_index = 0;
    TipIconWidget* m_icon;
    QLabel* m_title;
    QLabel* m_body;
    Md3IconButton* m_next;
    Md3IconButton* m_dismiss;
    QTimer* m_rotate;
    QGraphicsOpacityEffect* m_opacity;
    QPropertyAnimation* m_fade;
};
