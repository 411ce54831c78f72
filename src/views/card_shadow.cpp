/*
 * Blurs one small rounded square into a shadow picture and stretches it to each card's size. paint
 * gets the pixmap from picture, which builds it on first use and keeps it in m_picture, and places
 * it with bounds. Both compute the same corner size, which must stay equal because it marks where
 * the picture is cut into nine.
 */
#include "views/card_shadow.h"

#include <QImage>
#include <QPainter>
#include <qdrawutil.h>

#include <vector>

namespace {

// One pass of a box blur over an alpha image, along x or y.
void box_blur_pass(QImage& image, int radius, bool horizontal) {
    const int lines = horizontal ? image.height() : image.width();
    const int length = horizontal ? image.width() : image.height();
    // A copy, because results overwrite pixels that the running sum still needs.
    std::vector<int> source(static_cast<size_t>(length));
    for (int line = 0; line < lines; ++line) {
        const auto alpha_at = [&](int i) -> uchar& {
            return horizontal ? image.scanLine(line)[i] : image.scanLine(i)[line];
        };
        for (int i = 0; i < length; ++i)
            source[size_t(i)] = alpha_at(i);
        // Window sum for pixel 0, with pixels beyond the edge counted as 0. With radius 8 it
        // covers 0 to 8 but is divided by 17; pixel 9 then enters and nothing leaves.
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? source[size_t(i)] : 0;
        for (int i = 0; i < length; ++i) {
            alpha_at(i) = uchar(sum / (2 * radius + 1));
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            sum -= leaving >= 0 ? source[size_t(leaving)] : 0;
            sum += entering < length ? source[size_t(entering)] : 0;
        }
    }
}

} // namespace

CardShadow::CardShadow(int blur, int radius, int alpha, QPoint offset)
    : m_blur(blur), m_radius(radius), m_alpha(alpha), m_offset(offset) {}

QRect CardShadow::bounds(const QRect& card) const {
    return card.adjusted(-m_blur, -m_blur, m_blur, m_blur).translated(m_offset);
}

const QPixmap& CardShadow::picture() const {
    if (!m_picture.isNull())
        return m_picture;
    const int corner = m_blur + m_radius + 1;
    // Two corners plus one stretchable middle pixel: blur 24 and radius 16 give corner 41 and side
    // 83.
    const int side = 2 * corner + 1;
    QImage mask(side, side, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(m_blur, m_blur, side - 2 * m_blur, side - 2 * m_blur),
                                m_radius, m_radius);
    }
    // Three box passes of a third of the blur radius each come close to a Gaussian.
    for (int pass = 0; pass < 3; ++pass) {
        // Three passes spread at most m_blur pixels, so the shadow fits the margin.
        box_blur_pass(mask, m_blur / 3, true);
        box_blur_pass(mask, m_blur / 3, false);
    }
    QImage shadow(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y) {
        const uchar* in = mask.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        // Black stays 0 at every alpha, so the value is already premultiplied.
        for (int x = 0; x < side; ++x)
            out[x] = qRgba(0, 0, 0, in[x] * m_alpha / 255);
    }
    m_picture = QPixmap::fromImage(shadow);
    return m_picture;
}

void CardShadow::paint(QPainter& painter, const QRect& card) const {
    const int corner = m_blur + m_radius + 1;
    qDrawBorderPixmap(&painter, bounds(card), QMargins(corner, corner, corner, corner), picture());
}
