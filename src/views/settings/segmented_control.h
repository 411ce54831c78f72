#pragma once

#include <QFrame>
#include <QList>
#include <QMap>
#include <QString>

class QButtonGroup;
class QPushButton;

// A pill-shaped row of exclusive segments, one per section, the id of each its index. Every
// segment gets an equal share of the width while the labels fit; a label wider than its share
// widens its segment at the others' expense, and only when all labels together cannot fit are
// the widest shortened with "…" (the whole label then shows as the tool tip).
class SegmentedControl final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SegmentedControl)

public:
    static constexpr int INNER_MARGIN = 3;
    static constexpr int SPACING = 2;
    static constexpr int PADDING_H = 4;

    SegmentedControl(int count, int width, QWidget* parent = nullptr);

    // The labels in segment order; fits them to the width.
    void set_labels(const QStringList& labels);
    void set_current(int index);
    int current() const;
    QPushButton* button(int index) const { return m_buttons.at(index); }
    // The full label of a segment, whatever is shown.
    QString label(int index) const { return m_labels.value(index); }
    void restyle(const QMap<QString, QString>& colors);

signals:
    void current_changed(int index);

private:
    void fit_labels();

    int m_width;
    QButtonGroup* m_group;
    QList<QPushButton*> m_buttons;
    QStringList m_labels;
};
