#pragma once

#include <QPixmap>
#include <QRect>

class QPainter;

// The soft drop shadow of a rounded card, painted by the card's container from one blurred
// picture stretched around the card (nine-slice), instead of a graphics effect per card.
class CardShadow {
public:
    // `blur` as a drop-shadow effect's blur radius; `alpha` of black, 0..255.
    CardShadow(int blur, int radius, int alpha, QPoint offset);

    // Paints the shadow of a card occupying `card`, in the container's coordinates.
    void paint(QPainter& painter, const QRect& card) const;
    // The area the shadow of `card` covers.
    QRect bounds(const QRect& card) const;

private:
    const QPixmap& picture() const;

    int m_blur;
    int m_radius;
    int m_alpha;
    QPoint m_offset;
    mutable QPixmap m_picture;
};
