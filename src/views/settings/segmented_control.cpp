/*
 * Lays out a row of checkable buttons at a fixed total width, with one of them checked at a time.
 * A button's position is also its id in the group, so current and current_changed speak in
 * positions. Setting the labels measures them, divides the width among the buttons and shortens
 * those that still do not fit. The width formula and the style sheet share the same padding and
 * have to be changed together.
 */
#include "views/settings/segmented_control.h"

#include "views/settings/settings_page.h"
#include "views/theme.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>

#include <algorithm>
#include <numeric>

SegmentedControl::SegmentedControl(int count, int width, QWidget* parent)
    : QFrame(parent), m_width(width), m_group(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("segmentedControl"));
    setFixedWidth(width);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(INNER_MARGIN, INNER_MARGIN, INNER_MARGIN, INNER_MARGIN);
    row->setSpacing(SPACING);
    m_group->setExclusive(true);
    for (int index = 0; index < count; ++index) {
        auto* button = new QPushButton(this);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
        // Ignores the width the button's text asks for, so the stretch factors set in fit_labels
        // decide the widths.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        m_group->addButton(button, index);
        row->addWidget(button, 1);
        m_buttons.append(button);
    }
    // idClicked comes from the user's clicks and not from setChecked, so set_current does not emit
    // current_changed.
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::current_changed);
}

void SegmentedControl::set_labels(const QStringList& labels) {
    m_labels = labels;
    fit_labels();
}

// An index out of range finds no button and leaves the selection alone. The exclusive group
// unchecks the previous button.
void SegmentedControl::set_current(int index) {
    if (QPushButton* target = m_buttons.value(index))
        target->setChecked(true);
}

// Gives -1 while no button is checked, as after construction.
int SegmentedControl::current() const {
    return m_group->checkedId();
}

void SegmentedControl::fit_labels() {
    // Measured in the checked weight, the wider of the two, so a label never jumps on checking.
    const QFont font = settings_font(this, theme::TS_LABEL_MEDIUM, QFont::DemiBold);
    const QFontMetrics metrics(font);
    const int count = static_cast<int>(m_buttons.size());
    // What is left for text after both margins, the gaps, each button's padding on both sides and
    // 2 pixels more per button.
    const int available =
        m_width - 2 * INNER_MARGIN - (count - 1) * SPACING - count * 2 * PADDING_H - 2 * count;
    QList<int> needed;
    for (int index = 0; index < count; ++index)
        needed.append(metrics.horizontalAdvance(m_labels.value(index)));
    const int total = std::accumulate(needed.begin(), needed.end(), 0);

    // Equal shares where they suffice, else each label's own width and the rest shared out.
    QList<int> widths(count, available / std::max(1, count));
    // Without buttons all_of is true, so the divisions by count below are not reached.
    const bool equal_fits = std::all_of(needed.begin(), needed.end(),
                                        [&](int width) { return width <= widths.first(); });
    // With 300 available and needs of 150, 60 and 30, an equal share of 100 is too small for the
    // first. The spare 60 gives each 20 more: 170, 80 and 50.
    if (!equal_fits && total <= available) {
        const int spare = (available - total) / count;
        for (int index = 0; index < count; ++index)
            widths[index] = needed[index] + spare;
    } else if (!equal_fits) {
        // Cap the widest labels at one level so that the whole row fits.
        QList<int> sorted = needed;
        // From the narrowest up, each label that fits an equal share of what is left keeps its
        // width, and the first that does not sets the cap. With 200 available and needs of 40, 90
        // and 120, 40 fits into 66, then 90 exceeds 160 / 2, so the cap is 80 and the widths are
        // 40, 80 and 80.
        std::sort(sorted.begin(), sorted.end());
        int cap = available / count;
        int used = 0;
        for (int index = 0; index < count; ++index) {
            const int remaining = count - index;
            const int share = (available - used) / remaining;
            if (sorted[index] > share) {
                cap = share;
                break;
            }
            used += sorted[index];
        }
        for (int index = 0; index < count; ++index)
            widths[index] = std::min(needed[index], cap);
    }
    auto* row = static_cast<QHBoxLayout*>(layout());
    for (int index = 0; index < count; ++index) {
        QPushButton* button = m_buttons[index];
        const QString full = m_labels.value(index);
        const bool cut = needed[index] > widths[index];
        button->setText(cut ? metrics.elidedText(full, Qt::ElideRight, widths[index]) : full);
        button->setToolTip(cut ? full : QString());
        // Heard whole, however it is shortened on screen.
        button->setAccessibleName(full);
        // Adds back the padding and the 2 pixels taken off above, so the stretch factors stand in
        // proportion to whole buttons and not just their text.
        row->setStretch(index, widths[index] + 2 * PADDING_H + 2);
    }
}

// The checked weight of 600 is the DemiBold that fit_labels measures with; a heavier one here
// could outgrow the measured widths.
void SegmentedControl::restyle(const QMap<QString, QString>& c) {
    setStyleSheet(
        QStringLiteral("QFrame#segmentedControl { background: %1; border-radius: %2; }"
                       "QFrame#segmentedControl QPushButton { background: transparent; color: %3;"
                       " border: none; border-radius: %4; padding: 7px %5px; font-size: %6px;"
                       " font-weight: 500; }"
                       "QFrame#segmentedControl QPushButton:checked { background: %7; color: %8;"
                       " font-weight: 600; }"
                       "QFrame#segmentedControl QPushButton:hover:!checked { background: %9; }")
            .arg(c["surface_container_low"], QString::fromLatin1(theme::SHAPE_MEDIUM),
                 c["on_surface_variant"], QString::fromLatin1(theme::SHAPE_SMALL))
            .arg(PADDING_H)
            .arg(theme::TS_LABEL_MEDIUM)
            .arg(c["surface_container_lowest"], c["on_surface"], c["tab_hover"]));
}
