#pragma once

// What the picture books share: the looks each renders, a pause for animations, and saving a
// widget's picture.

#include "views/theme.h"

#include <QEventLoop>
#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace gallery {

struct Look {
    QString locale;
    theme::ThemeMode mode;
    // Ends the picture's file name: light, dark or ar.
    QString suffix;
};

// Light and dark in English, and light in Arabic (right to left).
inline QList<Look> looks() {
    return {{QStringLiteral("en"), theme::ThemeMode::LIGHT, QStringLiteral("light")},
            {QStringLiteral("en"), theme::ThemeMode::DARK, QStringLiteral("dark")},
            {QStringLiteral("ar"), theme::ThemeMode::LIGHT, QStringLiteral("ar")}};
}

inline void wait_ms(int ms) {
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    wait.exec();
}

// Prints the path written, or says on stderr that it could not be.
inline bool save(QWidget& widget, const QString& path) {
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace gallery
