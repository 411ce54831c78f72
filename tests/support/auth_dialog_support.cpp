/*
 * Starts a default backend and one with e-mail confirmation, and samples widget colours from a
 * rendered grab.
 */
#include "support/auth_dialog_support.h"

#include <QImage>
#include <QWidget>

namespace {

LocalbaseOptions confirming_options() {
    LocalbaseOptions options;
    options.confirm_email = true;
    return options;
}

} // namespace

AuthBackends::AuthBackends()
    : m_open(std::make_unique<LocalbaseFixture>()),
      m_confirming(std::make_unique<LocalbaseFixture>(confirming_options())) {}

bool AuthBackends::ok() const {
    return m_open->ok() && m_confirming->ok();
}

// The open backend's error hides the confirming one's when both failed.
QString AuthBackends::error() const {
    return m_open->ok() ? m_confirming->error() : m_open->error();
}

QColor background_of(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    // A 200 by 30 image is sampled at (192, 15).
    return image.pixelColor(image.width() - 8, image.height() / 2);
}
