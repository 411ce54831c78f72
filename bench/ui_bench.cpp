// The items panel against the start-up yardstick, in one process and run (offscreen unless a
// platform is set):
//   ui_bench [repeats] [items|home|overlay|idle]
//   ui_bench [repeats] long [items]    (a topic of 10,000 items, or as many as given)
// The unit is the comparator window of bench/comparator.cpp: the application stylesheet applied
// and one frameless 1280 x 820 window built, shown and painted for the first time. Against it:
// set_items with 50 (and 20) items in the same window, built, shown and painted for the first
// time; then the work of each frame while the cards enter (tick, layout, paint), stepped every
// 16 ms of animation time. Times are CPU time of the UI thread, which is where all of this work
// runs, so that other programs on a busy machine weigh less on the figures.
// The home page likewise with 50 and 200 topic cards and the frames of their rings' sweep; the
// search overlay from a keystroke to its painted list over 10,000 items; and the CPU time of the
// idle process with the home page shown and with its window hidden.
// A topic of 10,000 items: opening it (built, shown, first frame, in wall time too), how long
// its entry runs until the last card is revealed, ticking one card, and a change of the list
// (an item moved) as update_items shows it, against set_items, which every change used to run,
// with its entry; scrolling by a page and jumping to the end, which build the cards they reach;
// and the process's peak memory.

#include "services/locale_service.h"
#include "views/animated_controls.h"
#include "views/home_view.h"
#include "views/items_panel.h"
#include "views/spotlight_overlay.h"
#include "views/item_card.h"
#include "views/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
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

ItemsPanel* add_panel_with(QWidget* window, const QList<RoadmapItem>& items) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new ItemsPanel(window);
    layout->addWidget(panel);
    panel->set_topic(sample_topic());
    panel->set_items(items);
    return panel;
}

ItemsPanel* add_panel(QWidget* window, int n) {
    return add_panel_with(window, sample_items(n));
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

// Home page: `topic_count` unfinished topics of 20 items each (a third done in every other one).
struct HomeData {
    QList<Topic> topics;
    QList<RoadmapItem> items;
};

HomeData home_data(int topic_count) {
    HomeData data;
    for (int t = 0; t < topic_count; ++t) {
        Topic topic;
        topic.id = t + 1;
        topic.name = QStringLiteral("Topic %1: graphs, trees and the paths between them").arg(t);
        topic.color = QStringList{"#E8453C", "#1A73E8", "#43A047", "#FB8C00"}.at(t % 4);
        data.topics << topic;
        for (int i = 0; i < 20; ++i) {
            RoadmapItem item;
            item.id = t * 20 + i + 1;
            item.topic_id = t + 1;
            item.title = QStringLiteral("Step %1").arg(i);
            item.is_done = t % 2 == 0 && i % 3 == 0;
            data.items << item;
        }
    }
    return data;
}

HomeView* add_home(QWidget* window, const HomeData& data) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* home = new HomeView(window);
    layout->addWidget(home);
    home->set_data(data.topics, data.items);
    return home;
}

// The work of each frame while every ring sweeps, animation time stepped one frame at a time.
std::vector<double> ring_frames(FirstPaintWindow* window, HomeView* home) {
    QVariantAnimation* rings = home->ring_animation();
    rings->pause();
    std::vector<double> frames;
    for (int t = 0; t <= rings->duration(); t += FRAME_MS) {
        const int paints = window->paints;
        CpuTimer timer;
        timer.start();
        rings->setCurrentTime(t);
        QCoreApplication::processEvents();
        if (window->paints == paints)
            continue;
        frames.push_back(ms_since(timer));
    }
    return frames;
}

Figures measure_home(int topic_count, int repeats) {
    const HomeData data = home_data(topic_count);
    Figures figures;
    for (int run = 0; run <= repeats; ++run) {
        std::unique_ptr<FirstPaintWindow> window;
        HomeView* home = nullptr;
        const double ms = first_frame_ms([&](QWidget* w) { home = add_home(w, data); }, &window);
        if (run == 0) {
            figures.first_build = ms;
            continue;
        }
        figures.builds.push_back(ms);
        const std::vector<double> frames = ring_frames(window.get(), home);
        figures.frames.insert(figures.frames.end(), frames.begin(), frames.end());
    }
    return figures;
}

void report_home(int topic_count, const Figures& f, double unit) {
    std::printf("home, %d topics x 20 items: first build + first paint %.1f ms (%.2f x); median "
                "of %zu further builds %.1f ms (%.2f x)\n",
                topic_count, f.first_build, f.first_build / unit, f.builds.size(), median(f.builds),
                median(f.builds) / unit);
    std::printf("home, %d topics: ring sweep frames (%zu over all runs): p50 %.2f ms, p95 %.2f "
                "ms, max %.2f ms\n",
                topic_count, f.frames.size(), percentile(f.frames, 0.5), percentile(f.frames, 0.95),
                *std::max_element(f.frames.begin(), f.frames.end()));
}

// Search overlay over 10,000 items in 200 topics: from a keystroke to the painted list.
void measure_overlay(int repeats) {
    HomeData data = home_data(200);
    const QStringList words = {"graph", "Tree", "path", "review", "notes", "Data", "heap"};
    data.items.clear();
    for (int i = 0; i < 10000; ++i) {
        RoadmapItem item;
        item.id = i + 1;
        item.topic_id = i % 200 + 1;
        item.title = words.at(i % words.size()) + QStringLiteral(" step %1 ").arg(i) +
                     words.at((i / 7) % words.size());
        item.body = QStringLiteral("Read the chapter on %1 and write notes about %2 in your own "
                                   "words, then review them the day after.")
                        .arg(words.at((i / 3) % words.size()), words.at((i / 11) % words.size()));
        data.items << item;
    }
    std::unique_ptr<FirstPaintWindow> window;
    SpotlightOverlay* overlay = nullptr;
    first_frame_ms([&](QWidget* w) { overlay = new SpotlightOverlay(w); }, &window);
    const QStringList keystrokes = {"g",       "gr",       "gra", "grap", "graph", "graph ",
                                    "graph s", "graph st", "n",   "no",   "not",   "note",
                                    "notes",   "r",        "re",  "rev",  "zq",    "zqx",
                                    "",        "h",        "he",  "hea",  "heap"};
    std::vector<double> keystroke_ms;
    for (int run = 0; run < std::max(1, repeats); ++run) {
        CpuTimer open;
        open.start();
        overlay->show_spotlight(data.topics, data.items);
        const double open_ms = ms_since(open);
        QEventLoop settle;
        QTimer::singleShot(SpotlightOverlay::ENTRANCE_MS + 100, &settle, &QEventLoop::quit);
        settle.exec();
        if (run == 0)
            std::printf("overlay: opening over 10,000 items (texts lower-cased once) %.1f ms\n",
                        open_ms);
        for (const QString& text : keystrokes) {
            const int paints = window->paints;
            CpuTimer timer;
            timer.start();
            overlay->input()->setText(text);
            QCoreApplication::processEvents();
            if (window->paints != paints)
                keystroke_ms.push_back(ms_since(timer));
        }
        overlay->close_spotlight();
        QEventLoop close;
        QTimer::singleShot(SpotlightOverlay::EXIT_MS + 100, &close, &QEventLoop::quit);
        close.exec();
    }
    std::printf("overlay: keystroke to painted list (%zu keystrokes): p50 %.2f ms, p95 %.2f ms, "
                "max %.2f ms\n",
                keystroke_ms.size(), median(keystroke_ms), percentile(keystroke_ms, 0.95),
                *std::max_element(keystroke_ms.begin(), keystroke_ms.end()));
}

// CPU time of the whole process over `seconds` of its event loop.
double process_cpu_ms_over(int seconds) {
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const double start = now();
    QEventLoop wait;
    QTimer::singleShot(seconds * 1000, &wait, &QEventLoop::quit);
    wait.exec();
    return now() - start;
}

// The home page with its banner left alone, shown and then with the window hidden.
void measure_idle() {
    std::unique_ptr<FirstPaintWindow> window;
    first_frame_ms([](QWidget* w) { add_home(w, home_data(50)); }, &window);
    QEventLoop settle;
    QTimer::singleShot(1000, &settle, &QEventLoop::quit);
    settle.exec();
    const double shown = process_cpu_ms_over(10);
    window->hide();
    const double hidden = process_cpu_ms_over(10);
    std::printf("idle home page, CPU time in 10 s: shown %.1f ms, window hidden %.1f ms\n", shown,
                hidden);
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The moved list: the item at `from` taken to `to`.
QList<RoadmapItem> moved(QList<RoadmapItem> items, int from, int to) {
    items.move(from, to);
    for (int i = 0; i < items.size(); ++i)
        items[i].item_order = i;
    return items;
}

// Wall time of `act` and the event processing it causes.
double wall_ms(const std::function<void()>& act) {
    QElapsedTimer timer;
    timer.start();
    act();
    QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

void measure_long(int repeats, int count) {
    const QList<RoadmapItem> items = sample_items(count);
    std::vector<double> opens;
    std::vector<double> open_walls;
    std::vector<double> ticks;
    std::vector<double> updates;
    std::vector<double> rebuilds;
    std::vector<double> pages;
    std::vector<double> jumps;
    int reveal_ms = 0;
    for (int run = 0; run < repeats; ++run) {
        std::unique_ptr<FirstPaintWindow> window;
        ItemsPanel* panel = nullptr;
        QElapsedTimer wall;
        wall.start();
        opens.push_back(
            first_frame_ms([&](QWidget* w) { panel = add_panel_with(w, items); }, &window));
        open_walls.push_back(double(wall.nsecsElapsed()) / 1e6);
        reveal_ms = panel->entry_animation()->duration();
        panel->entry_animation()->setCurrentTime(reveal_ms);
        QCoreApplication::processEvents();
        ItemCard* card = panel->cards().at(1);
        ticks.push_back(wall_ms([&] { emit card->check_circle()->toggled(true); }));
        const QList<RoadmapItem> after = moved(items, 14, 17);
        updates.push_back(wall_ms([&] { panel->update_items(after, {}, after.at(17).id); }));
        rebuilds.push_back(wall_ms([&] {
            panel->set_items(items);
            panel->entry_animation()->setCurrentTime(panel->entry_animation()->duration());
        }));
        QScrollBar* bar = panel->scroll_area()->verticalScrollBar();
        for (int page = 0; page < 20; ++page)
            pages.push_back(wall_ms([&] { bar->setValue(bar->value() + bar->pageStep()); }));
        jumps.push_back(wall_ms([&] { bar->setValue(bar->maximum()); }));
    }
    std::printf("%d items: open (built, shown, first frame) median of %d: %.0f ms CPU, %.0f ms "
                "wall; entry until the last card is revealed: %d ms\n",
                count, repeats, median(opens), median(open_walls), reveal_ms);
    std::printf("%d items: tick one card %.1f ms; move one item (update_items) %.0f ms; the same "
                "change as a full set_items with its entry %.0f ms (medians, wall)\n",
                count, median(ticks), median(updates), median(rebuilds));
    std::printf("%d items: scroll by a page p50 %.1f ms, max %.1f ms; jump to the end %.1f ms "
                "(wall)\n",
                count, median(pages), *std::max_element(pages.begin(), pages.end()), median(jumps));
    std::printf("%d items: peak memory of the process %.0f MB\n", count, peak_rss_mb());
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

    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (only.isEmpty() || only == "items") {
        report(50, measure(50, repeats), unit);
        report(20, measure(20, repeats), unit);
    }
    if (only.isEmpty() || only == "home") {
        report_home(50, measure_home(50, repeats), unit);
        report_home(200, measure_home(200, repeats), unit);
    }
    if (only.isEmpty() || only == "overlay")
        measure_overlay(repeats);
    if (only.isEmpty() || only == "idle")
        measure_idle();
    // Not in the default run: it takes a while.
    if (only == "long")
        measure_long(repeats, argc > 3 ? std::max(20, atoi(argv[3])) : 10000);
    return 0;
}
