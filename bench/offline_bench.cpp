// The window against a slow, stalled or absent backend, driven through the real widgets with a
// private localbase behind a fault-injecting proxy (tests/support/fault_proxy):
//  1. the UI thread's lag (a 5 ms probe timer) during 20 actions (tick, open a topic, move, add,
//     edit) with the backend on loopback and with it stalled (connections open, no bytes);
//  2. the first painted workspace (the sidebar filled) on loopback without a store, and from the
//     store with the backend unreachable and with 100 ms added to every answer;
//  3. sending 1,000 writes queued while offline once the backend answers again.
// Run: build/bench/offline_bench [runs]   (offscreen unless a platform is set)
#include "controllers/item_controller.h"
#include "controllers/topic_controller.h"
#include "db/client.h"
#include "db/repository.h"
#include "services/auth.h"
#include "services/clock.h"
#include "services/data_service.h"
#include "support/data_thread.h"
#include "support/fault_proxy.h"
#include "support/localbase_fixture.h"
#include "views/components.h"
#include "views/dialogs/add_item_dialog.h"
#include "views/dialogs/edit_item_dialog.h"
#include "views/items_panel.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// A wait that runs out spoils every figure after it: the run stops there.
void must(bool finished, const char* what) {
    if (finished)
        return;
    std::fprintf(stderr, "offline_bench: %s did not finish in time\n", what);
    std::exit(1);
}

double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

double median(const std::vector<double>& values) {
    return percentile(values, 0.5);
}

// How late a 5 ms timer fires on the UI thread: the time the window takes to answer.
class LagProbe {
public:
    LagProbe() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double elapsed = double(m_clock.nsecsElapsed()) / 1e6;
            m_lags.push_back(std::max(0.0, elapsed - 5.0));
            m_clock.restart();
        });
    }
    void start() {
        m_lags.clear();
        m_clock.start();
        m_timer.start(5);
    }
    std::vector<double> stop() {
        m_timer.stop();
        return m_lags;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::vector<double> m_lags;
};

struct Bench {
    LocalbaseFixture backend;
    std::unique_ptr<FaultProxy> proxy;
    ManualClock clock{QDateTime(QDate(2026, 1, 5), QTime(9, 0))};
    std::unique_ptr<scheduler::Scheduler> scheduler;
    QWidget window;
    TopicListWidget* list = new TopicListWidget(&window);
    QStackedWidget* stack = new QStackedWidget(&window);
    ItemsPanel* panel = new ItemsPanel;
    std::unique_ptr<TopicController> topics;
    std::unique_ptr<ItemController> items;
    qint64 topic = 0;
};

void click_check(ItemsPanel* panel, int index) {
    const QList<RoadmapItem> shown = panel->items();
    if (shown.isEmpty())
        return;
    const RoadmapItem& item = shown.at(index % shown.size());
    emit panel->item_toggled(*item.id, !item.is_done);
    panel->set_item_done(*item.id, !item.is_done);
}

// Twenty actions a user makes in a minute, 40 ms apart, with the lag probe running.
std::vector<double> run_actions(Bench& bench) {
    LagProbe probe;
    probe.start();
    for (int action = 0; action < 20; ++action) {
        switch (action % 5) {
        case 0:
            click_check(bench.panel, action);
            break;
        case 1:
            emit bench.list->topic_selected(bench.topic);
            break;
        case 2:
            if (!bench.panel->items().isEmpty())
                emit bench.panel->reorder_item_requested(*bench.panel->items().last().id, -1);
            break;
        case 3:
            when_open<AddItemDialog>([action](AddItemDialog* dialog) {
                dialog->title_field()->setText(QStringLiteral("Added %1").arg(action));
                dialog->submit_button()->click();
            });
            emit bench.panel->add_item_requested();
            break;
        default:
            if (!bench.panel->items().isEmpty()) {
                when_open<EditItemDialog>([action](EditItemDialog* dialog) {
                    dialog->title_field()->setText(QStringLiteral("Edited %1").arg(action));
                    dialog->submit_button()->click();
                });
                emit bench.panel->edit_item_requested(*bench.panel->items().first().id);
            }
            break;
        }
        QTest::qWait(40);
    }
    return probe.stop();
}

// Milliseconds from a new topic controller to its sidebar filled.
double first_paint(Bench& bench) {
    bench.topics.reset();
    bench.list->set_topics({});
    QElapsedTimer timer;
    timer.start();
    bench.topics = std::make_unique<TopicController>(
        bench.list, bench.stack, bench.panel, &bench.window, [](const QString&) {},
        *bench.scheduler);
    while (bench.list->rows().isEmpty() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    Bench bench;
    if (!bench.backend.ok()) {
        std::fprintf(stderr, "localbase did not start: %s\n", qPrintable(bench.backend.error()));
        return 1;
    }
    bench.proxy = std::make_unique<FaultProxy>(QUrl(bench.backend.url()).port());
    client::override_settings_for_tests(bench.proxy->url(), bench.backend.anon_key());
    if (!auth::sign_up(
            QStringLiteral("bench-%1@example.com").arg(QDateTime::currentMSecsSinceEpoch()),
            QStringLiteral("password-1"), QStringLiteral("Bench"))) {
        std::fprintf(stderr, "sign-up failed\n");
        return 1;
    }
    data::service().open_account();
    bench.scheduler = std::make_unique<scheduler::Scheduler>(bench.clock);
    bench.scheduler->start();
    {
        const client::DirectRequests prepared;
        bench.topic = *repository::create_topic(QStringLiteral("Bench")).id;
        QStringList titles;
        for (int i = 0; i < 20; ++i)
            titles << QStringLiteral("Step %1").arg(i);
        repository::create_roadmap_items(bench.topic, titles);
    }
    const auto show_error = [](const QString&) {};
    bench.topics = std::make_unique<TopicController>(bench.list, bench.stack, bench.panel,
                                                     &bench.window, show_error, *bench.scheduler);
    bench.items =
        std::make_unique<ItemController>(bench.panel, bench.topic, &bench.window, show_error,
                                         ItemController::ChangedCallback(), *bench.scheduler);
    bench.topics->set_item_controller(bench.items.get());
    bench.window.resize(1200, 800);
    bench.window.show();
    if (!settle_data())
        return 1;
    emit bench.list->topic_selected(bench.topic);
    if (!settle_data())
        return 1;

    // 1. The UI thread's lag during 20 actions.
    const std::vector<double> loopback = run_actions(bench);
    if (!settle_data(60000))
        return 1;
    bench.proxy->set_mode(FaultProxy::Mode::Stall);
    const std::vector<double> stalled = run_actions(bench);
    std::printf("UI-thread lag over 20 actions (ms)   p50     p99     max\n");
    std::printf("  backend on loopback            %7.2f %7.2f %7.2f\n", median(loopback),
                percentile(loopback, 0.99), percentile(loopback, 1.0));
    std::printf("  backend stalled                %7.2f %7.2f %7.2f  (target: p99 <= 50)\n",
                median(stalled), percentile(stalled, 0.99), percentile(stalled, 1.0));
    bench.proxy->set_mode(FaultProxy::Mode::Pass);
    bench.proxy->drop_connections();
    must(QTest::qWaitFor(
             [] { return !data::service().offline() && data::service().waiting() == 0; }, 120000),
         "reconnecting");
    must(settle_data(60000), "the data thread");

    // 2. The first painted workspace: loopback without a store, then from the store.
    std::vector<double> fresh, unreachable, slow;
    for (int run = 0; run < runs; ++run) {
        // Without a store, as every start was before: the first paint waits for the backend.
        data::service().close_account(true);
        must(settle_data(), "the data thread");
        fresh.push_back(first_paint(bench));
        must(settle_data(60000), "the data thread");
        data::service().open_account();
        must(settle_data(), "the data thread");
        first_paint(bench); // fills the store
        must(settle_data(60000), "the data thread");
        bench.proxy->set_mode(FaultProxy::Mode::Refuse);
        unreachable.push_back(first_paint(bench));
        must(settle_data(60000), "the data thread");
        bench.proxy->set_mode(FaultProxy::Mode::Pass);
        must(QTest::qWaitFor([] { return !data::service().offline(); }, 120000), "reconnecting");
        // The reads the reconnection asks for go first: they are not part of the next start.
        must(settle_data(60000), "the data thread");
        bench.proxy->set_mode(FaultProxy::Mode::Delay, 100);
        slow.push_back(first_paint(bench));
        must(settle_data(60000), "the data thread");
        bench.proxy->set_mode(FaultProxy::Mode::Pass);
    }
    std::printf("first painted workspace (ms, median of %d)\n", runs);
    std::printf("  loopback, no store (comparator) %7.2f\n", median(fresh));
    std::printf("  store, backend unreachable      %7.2f  ratio %.2f (target <= 1.2)\n",
                median(unreachable), median(unreachable) / median(fresh));
    std::printf("  store, 100 ms per answer        %7.2f  ratio %.2f (target <= 1.2)\n",
                median(slow), median(slow) / median(fresh));

    // 3. 1,000 writes queued offline, sent once the backend answers.
    bench.proxy->set_mode(FaultProxy::Mode::Refuse);
    const QList<RoadmapItem> shown = bench.panel->items();
    for (int i = 0; i < 1000; ++i) {
        const RoadmapItem& item = shown.at(i % shown.size());
        data::service().write(nullptr,
                              {outbox::ITEM_DONE, {{"id", *item.id}, {"done", i % 2 == 0}}, {}});
    }
    must(settle_data(120000), "the data thread");
    const int queued = data::service().waiting();
    const qint64 before = client::get_client().request_count();
    QElapsedTimer replay;
    replay.start();
    bench.proxy->set_mode(FaultProxy::Mode::Pass);
    must(QTest::qWaitFor(
             [] { return data::service().waiting() == 0 && !data::service().offline(); }, 600000),
         "sending the queued writes");
    std::printf("replay of %d queued writes: %.0f ms, %lld requests\n", queued,
                double(replay.nsecsElapsed()) / 1e6,
                static_cast<long long>(client::get_client().request_count() - before));
    bench.scheduler->shutdown();
    return 0;
}
