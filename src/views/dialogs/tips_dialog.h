#pragma once

#include "views/dialogs/card_dialog.h"

#include <QMap>
#include <QSet>
#include <QString>

class Md3TextButton;
class QLabel;

// Every tip, grouped by category. A tip not yet seen carries a "new" badge and a button that
// dismisses it; a dismissed tip stays listed without them.
class TipsDialog final : public CardDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TipsDialog)

public:
    static constexpr int WIDTH = 480;
    static constexpr int MAX_LIST_HEIGHT = 520;

    explicit TipsDialog(const QSet<QString>& dismissed, QWidget* parent = nullptr);

    QSet<QString> dismissed() const { return m_dismissed; }
    // Absent for a tip that was dismissed when the dialog opened.
    QLabel* badge(const QString& tip_id) const { return m_badges.value(tip_id); }
    Md3TextButton* got_it_button(const QString& tip_id) const { return m_buttons.value(tip_id); }
    QStringList headings() const;

private:
    QWidget* make_tip_card(const QString& tip_id, const QString& title, const QString& body);
    void dismiss(const QString& tip_id);

    QSet<QString> m_dismissed;
    QMap<QString, QLabel*> m_badges;
    QMap<QString, Md3TextButton*> m_buttons;
    QList<QLabel*> m_headings;
};
