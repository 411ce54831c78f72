// Renders the home page (with reviews due and their forecast), the tips dialog, the sheet of
// keyboard shortcuts and the search overlay with results, in the light and the dark theme and in
// Arabic (right to left), into <folder>/home-*.png, tips-dialog-*.png, shortcuts-*.png and
// spotlight-*.png. No backend: every tip shows as new.

#include "gallery_support.h"
#include "services/locale_service.h"
#include "views/dialogs/tips_dialog.h"
#include "views/home_view.h"
#include "views/main_window.h"
#include "views/spotlight_overlay.h"
#include "views/theme.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

using gallery::save;
using gallery::wait_ms;

struct Data {
    QList<Topic> topics;
    QList<RoadmapItem> items;
};

// Topics at several stages, one with a name too long for its card, one without items, and
// one finished (which gets no card).
Data sample() {
    const QList<std::tuple<QString, QString, int, int>> rows = {
        {"Data Structures & Algorithms", "#E8453C", 3, 8},
        {"Linear Algebra for Machine Learning and Graphics", "#1A73E8", 1, 8},
        {"Rust", "#43A047", 0, 5},
        {"Graph Theory", "#FB8C00", 6, 9},
        {"Spanish", "#8E24AA", 0, 0},
        {"Finished topic", "#00897B", 4, 4},
        {"Operating Systems", "#00897B", 12, 14},
    };
    Data data;
    qint64 item_id = 1;
    for (qsizetype t = 0; t < rows.size(); ++t) {
        const auto& [name, color, done, total] = rows[t];
        Topic topic{name, QStringLiteral("Notes and exercises on %1").arg(name), color};
        topic.id = t + 1;
        data.topics << topic;
        for (int i = 0; i < total; ++i) {
            RoadmapItem item{*topic.id, QStringLiteral("%1: part %2").arg(name).arg(i + 1),
                             QStringLiteral("Read the graph chapter and take notes.")};
            item.id = item_id++;
            item.is_done = i < done;
            data.items << item;
        }
    }
    return data;
}

bool render_home(const Data& data, const QString& path) {
    HomeView home;
    home.resize(1000, 720);
    home.set_data(data.topics, data.items);
    home.set_reviews(12, {3, 0, 5, 1, 0, 2, 4}, QDate(2026, 3, 10));
    home.show();
    // The second card holds the keyboard focus, to show its ring.
    home.activateWindow();
    if (home.cards().size() > 1)
        home.cards().at(1)->setFocus();
    wait_ms(HomeView::RING_ANIM_MS + 300);
    return save(home, path);
}

bool render_tips(const QString& path) {
    TipsDialog dialog({QStringLiteral("build_roadmap"), QStringLiteral("sync_now")});
    dialog.show();
    wait_ms(200);
    return save(dialog, path);
}

bool render_shortcuts(const QString& path) {
    const MainWindow window;
    ShortcutsDialog sheet(window.shortcut_entries());
    sheet.show();
    wait_ms(200);
    return save(sheet, path);
}

bool render_spotlight(const Data& data, const QString& path) {
    QWidget host;
    host.resize(1100, 760);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* home = new HomeView(&host);
    layout->addWidget(home);
    home->set_data(data.topics, data.items);
    auto* overlay = new SpotlightOverlay(&host);
    host.show();
    overlay->show_spotlight(data.topics, data.items);
    wait_ms(SpotlightOverlay::ENTRANCE_MS + 100);
    overlay->input()->setText(QStringLiteral("gra"));
    wait_ms(HomeView::RING_ANIM_MS + 100);
    return save(host, path);
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("SUPABASE_URL");
    qunsetenv("SUPABASE_KEY");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    locale_service::follow_layout_direction(&app);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    const Data data = sample();

    bool ok = true;
    const QDir out(folder);
    for (const gallery::Look& look : gallery::looks()) {
        locale_service::set_locale(look.locale);
        theme::apply_theme(&app, look.mode);
        const QString& suffix = look.suffix;
        ok = render_home(data, out.filePath("home-" + suffix + ".png")) && ok;
        ok = render_tips(out.filePath("tips-dialog-" + suffix + ".png")) && ok;
        ok = render_shortcuts(out.filePath("shortcuts-" + suffix + ".png")) && ok;
        ok = render_spotlight(data, out.filePath("spotlight-" + suffix + ".png")) && ok;
    }
    return ok ? 0 : 1;
}
