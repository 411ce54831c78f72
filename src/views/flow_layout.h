#pragma once

#include <QLayout>
#include <QList>

// Lays its items out in rows that wrap with the available width, each at its size hint. An item
// that would end exactly on the last pixel column wraps; one wider than a whole row stays alone
// on its row. In a right-to-left widget the rows run from the right.
class FlowLayout final : public QLayout {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FlowLayout)

public:
    explicit FlowLayout(QWidget* parent = nullptr, int horizontal_spacing = 16,
                        int vertical_spacing = 16);
    ~FlowLayout() override;

    int horizontal_spacing() const { return m_horizontal; }
    int vertical_spacing() const { return m_vertical; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    // Height the rows need in `rect`; places the items there unless only measuring.
    int arrange(const QRect& rect, bool measure_only) const;

    QList<QLayoutItem*> m_items;
    int m_horizontal;
    int m_vertical;
};
