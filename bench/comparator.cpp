// The start-up yardstick: a Qt Widgets program that applies the application stylesheet, shows
// one frameless 1280 x 820 window and ends after its first paint. bench/startup.sh measures it
// beside the real program.
#include "views/theme.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

class FirstPaintWindow final : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (!m_painted) {
            m_painted = true;
            // Queued, so that the painted frame is flushed before the program ends.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    theme::apply_theme(&app, theme::ThemeMode::LIGHT);
    FirstPaintWindow window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_StyledBackground);
    window.resize(1280, 820);
    window.show();
    return app.exec();
}
