// The items panel against the start-up yardstick, in one process and run (offscreen unless a
// platform is set):
//   ui_bench [repeats]
// The unit is the comparator window of bench/comparator.cpp: the application stylesheet applied
// and one frameless 1280 x 820 window built, shown and painted for the first time. Against it:
// set_items with 50 (and 20) items in the same window, built, shown and painted for the first
// time; then the work of each frame while the cards enter (tick, layout, paint), stepped every
// 16 ms of animation time. Times are CPU time of the UI thread, which is where all of this work
// runs, so that other programs on a busy machine weigh less on the figures.

#include "services/locale_service.h"
#include "views/items_panel.h"
#include "views/theme.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int FRAME_MS = 16;

// A frameless 1280 x 820 window that reports when its first frame has been painted and handed
// on: a zero timer queued from the first paint fires after the frame is complete.
class FirstPaintWindow final : public QWidget {
public:
    FirstPaintWindow() {
        setWindowFlag(Qt::FramelessWindowHint);
        setAttribute(Qt::WA_StyledBackground);
        resize(1280, 820);
    }

    void wait_first_frame() {
        if (!m_done)
            m_loop.exec();
    }

    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (paints++ == 0)
            QTimer::singleShot(0, this, [this] {
                m_done = true;
                m_loop.quit();
            });
    }

private:
    bool m_done = false;
    QEventLoop m_loop;
};

// CPU time of the calling thread.
class CpuTimer {
public:
    void start() { m_start = now_ns(); }
    double elapsed_ms() const { return double(now_ns() - m_start) / 1e6; }

private:
    static qint64 now_ns() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    qint64 m_start = 0;
};

double ms_since(const CpuTimer& timer) {
    return timer.elapsed_ms();
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = size_t(
        std::min<double>(double(values.size() - 1), std::ceil(p * double(values.size())) - 1));
    return values.at(index);
}

double median(const std::vector<double>& values) {
    return percentile(values, 0.5);
}

QList<RoadmapItem> sample_items(int n) {
    QList<RoadmapItem> items;
    for (int i = 0; i < n; ++i) {
        RoadmapItem item;
        item.id = i + 1;
        item.topic_id = 1;
        item.item_order = i;
        item.title =
            QStringLiteral("Step %1: arrays, lists and the cost of growing them").arg(i + 1);
        item.estimated_minutes = 15 + (i % 4) * 10;
        item.is_done = i % 3 == 0;
        items << item;
    }
    return items;
}

Topic sample_topic() {
    Topic topic;
    topic.id = 1;
    topic.name = QStringLiteral("Data Structures & Algorithms");
    topic.color = QStringLiteral("#E8453C");
    topic.category = QStringLiteral("computer_science");
    return topic;
}

// Builds `content` inside a fresh first-paint window, shows it and waits for its first frame.
double first_frame_ms(const std::function<void(QWidget*)>& content,
                      std::unique_ptr<FirstPaintWindow>* keep = nullptr) {
    CpuTimer timer;
    timer.start();
    auto window = std::make_unique<FirstPaintWindow>();
    content(window.get());
    window->show();
    window->wait_first_frame();
    const double ms = ms_since(timer);
    if (keep != nullptr)
        *keep = std::move(window);
    return ms;
}

ItemsPanel* add_panel(QWidget* window, int n) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new ItemsPanel(window);
    layout->addWidget(panel);
    panel->set_topic(sample_topic());
    panel->set_items(sample_items(n));
    return panel;
}

// The work of each frame of the entry, animation time stepped by one frame at a time.
std::vector<double> cascade_frames(FirstPaintWindow* window, ItemsPanel* panel) {
    QVariantAnimation* cascade = panel->entry_animation();
    cascade->pause();
    std::vector<double> frames;
    for (int t = 0; t <= cascade->duration() + FRAME_MS; t += FRAME_MS) {
        const int paints = window->paints;
        CpuTimer timer;
        timer.start();
        cascade->setCurrentTime(std::min(t, cascade->duration()));
        QCoreApplication::processEvents();
        if (window->paints == paints) // nothing on screen changed in this step
            continue;
        frames.push_back(ms_since(timer));
    }
    return frames;
}

struct Figures {
    double first_build = 0;
    std::vector<double> builds;
    std::vector<double> frames;
};

Figures measure(int n, int repeats) {
    Figures figures;
    for (int run = 0; run <= repeats; ++run) {
        std::unique_ptr<FirstPaintWindow> window;
        ItemsPanel* panel = nullptr;
        const double ms = first_frame_ms([&](QWidget* w) { panel = add_panel(w, n); }, &window);
        if (run == 0) {
            figures.first_build = ms;
            continue;
        }
        figures.builds.push_back(ms);
        const std::vector<double> frames = cascade_frames(window.get(), panel);
        figures.frames.insert(figures.frames.end(), frames.begin(), frames.end());
    }
    return figures;
}

void report(int n, const Figures& f, double unit) {
    std::printf("%d items: first build + first paint %.1f ms (%.2f x); median of %zu further "
                "builds %.1f ms (%.2f x)\n",
                n, f.first_build, f.first_build / unit, f.builds.size(), median(f.builds),
                median(f.builds) / unit);
    std::printf("%d items: cascade frames (%zu over all runs): p50 %.2f ms, p95 %.2f ms, "
                "max %.2f ms (%.3f / %.3f / %.3f x)\n",
                n, f.frames.size(), percentile(f.frames, 0.5), percentile(f.frames, 0.95),
                *std::max_element(f.frames.begin(), f.frames.end()),
                percentile(f.frames, 0.5) / unit, percentile(f.frames, 0.95) / unit,
                *std::max_element(f.frames.begin(), f.frames.end()) / unit);
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    locale_service::set_locale(QStringLiteral("en"));

    // The unit: stylesheet, window, first frame, as the comparator program does at start.
    CpuTimer timer;
    timer.start();
    theme::apply_theme(&app, theme::ThemeMode::LIGHT);
    const double unit = ms_since(timer) + first_frame_ms([](QWidget*) {});
    std::vector<double> warm;
    for (int run = 0; run < repeats; ++run)
        warm.push_back(first_frame_ms([](QWidget*) {}));
    std::printf("comparator first frame: %.1f ms (the unit); the same window again, median of "
                "%d: %.1f ms\n",
                unit, repeats, median(warm));

    report(50, measure(50, repeats), unit);
    report(20, measure(20, repeats), unit);
    return 0;
}
