/*
 * Keeps layout items in a plain list and flows them into rows. One routine, arrange, does both the
 * measuring for heightForWidth and the placing for setGeometry, so the height reported and the
 * rows drawn follow the same wrapping.
 */
#include "views/flow_layout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int horizontal_spacing, int vertical_spacing)
    : QLayout(parent), m_horizontal(horizontal_spacing), m_vertical(vertical_spacing) {}

FlowLayout::~FlowLayout() {
    // The layout owns its items, and takeAt hands each one over for deletion.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

int FlowLayout::count() const {
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, false);
}

QSize FlowLayout::sizeHint() const {
    return minimumSize();
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

int FlowLayout::arrange(const QRect& rect, bool measure_only) const {
    const QMargins margins = contentsMargins();
    const QRect effective = rect.marginsRemoved(margins);
    const bool mirrored = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    int x = effective.x();
    int y = effective.y();
    // Zero also stands for a row that is still empty: the wrap test asks for more, so an item too
    // wide for the row leaves no blank row above it.
    int line_height = 0;
    for (QLayoutItem* item : m_items) {
        const QSize hint = item->sizeHint();
        // Compared with the last pixel column: an item ending exactly on the border wraps.
        if (x + hint.width() > effective.right() && line_height > 0) {
            x = effective.x();
            y += line_height + m_vertical;
            line_height = 0;
        }
        if (!measure_only) {
            // Mirrors within the same columns: in columns 0 to 99 an item 30 wide at x 0 goes to 0
            // + 99 - 29 = 70 and ends on 99.
            const int left =
                mirrored ? effective.x() + effective.right() - (x + hint.width() - 1) : x;
            item->setGeometry(QRect(QPoint(left, y), hint));
        }
        x += hint.width() + m_horizontal;
        line_height = std::max(line_height, hint.height());
    }
    // y began below the top margin, so this covers both margins: two rows of 20 with spacing 16
    // and no margins give 56.
    return y + line_height - rect.y() + margins.bottom();
}
