// Renders the items panel filled from a private localbase (the starter topic, a few items done,
// two of them due for review, one task opened) in the light and the dark theme and in Arabic (right
// to left) into <folder>/items-panel-light.png, items-panel-dark.png and items-panel-ar.png, and
// the sidebar beside it (long names, a tag in a name, a reminder dot, a drafting spinner) into
// sidebar-light.png, sidebar-dark.png and sidebar-ar.png.

#include "db/client.h"
#include "db/repository.h"
#include "db/seed.h"
#include "db/seeds/dsa_seed.h"
#include "services/locale_service.h"
#include "support/localbase_fixture.h"
#include "views/item_card.h"
#include "views/items_panel.h"
#include "views/theme.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantAnimation>

#include <cstdio>

namespace {

void wait_ms(int ms) {
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    wait.exec();
}

struct TopicData {
    Topic topic;
    QList<RoadmapItem> items;
    QMap<qint64, ComprehensionTask> tasks;
};

// Signs up, seeds the starter topic, files it under a category and ticks its first steps.
TopicData load_from_localbase() {
    const QString email =
        QStringLiteral("gallery-%1@example.com").arg(QDateTime::currentMSecsSinceEpoch());
    const client::AuthResponse account = client::get_client().sign_up(email, "password-1");
    const QString user_id = QString::fromStdString(account.user.value()["id"].get<std::string>());
    const qint64 topic_id = seed::seed_topic(client::get_client(), user_id, seeds::DSA_SEED);
    const Topic seeded = repository::get_topic_by_id(topic_id).value();
    repository::update_topic(topic_id, seeded.name, seeded.description, QStringLiteral("#E8453C"),
                             QStringLiteral("computer_science"));
    TopicData data;
    data.topic = repository::get_topic_by_id(topic_id).value();
    for (const RoadmapItem& item : repository::get_items_by_topic(topic_id))
        if (item.item_order <= 3)
            repository::update_item_done(*item.id, true);
    data.items = repository::get_items_by_topic(topic_id);
    QList<qint64> ids;
    for (const RoadmapItem& item : data.items)
        ids << *item.id;
    data.tasks = repository::get_comprehension_tasks_by_item_ids(ids);
    return data;
}

bool save(QWidget& widget, const QString& path) {
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool render(const TopicData& data, const QString& path) {
    ItemsPanel panel;
    panel.resize(1100, 860);
    panel.set_topic(data.topic);
    panel.set_items(data.items, data.tasks);
    QSet<qint64> due;
    for (const RoadmapItem& item : data.items)
        if (item.item_order == 1 || item.item_order == 2)
            due << *item.id;
    panel.set_due_reviews(due);
    panel.show();
    wait_ms(panel.entry_animation()->duration() + 400);
    // Open the first task section so that it shows too; that card holds the keyboard focus, to
    // show its ring.
    panel.activateWindow();
    for (ItemCard* card : panel.cards())
        if (card->task_toggle() != nullptr && !card->is_done()) {
            card->toggle_task();
            card->setFocus();
            break;
        }
    wait_ms(100);
    return save(panel, path);
}

bool render_sidebar(const Topic& starter, const QString& path) {
    QList<Topic> topics{starter};
    for (const QString& name : {QStringLiteral("Introduction to Machine Learning with Python"),
                                QStringLiteral("The <p> tag"), QStringLiteral("Learn C++")}) {
        Topic topic;
        topic.id = *starter.id + topics.size();
        topic.name = name;
        topic.color = QStringLiteral("#7B61FF");
        topics << topic;
    }
    TopicListWidget list;
    list.resize(280, 420);
    list.set_topics(topics);
    list.update_topic_counts(*starter.id, 199, 200);
    list.refresh_notification_dots_by_topic({*topics[1].id, *topics[2].id});
    list.set_drafting(*topics[1].id, true);
    list.show();
    // The last row holds the keyboard focus, to show its ring.
    list.activateWindow();
    list.rows().last()->setFocus();
    wait_ms(200);
    return save(list, path);
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    locale_service::follow_layout_direction(&app);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);

    LocalbaseFixture localbase;
    if (!localbase.ok()) {
        std::fprintf(stderr, "localbase: %s\n", qPrintable(localbase.error()));
        return 1;
    }
    localbase.export_environment();
    const TopicData data = load_from_localbase();

    const QList<std::tuple<QString, theme::ThemeMode, QString>> pages = {
        {QStringLiteral("en"), theme::ThemeMode::LIGHT, QStringLiteral("items-panel-light.png")},
        {QStringLiteral("en"), theme::ThemeMode::DARK, QStringLiteral("items-panel-dark.png")},
        {QStringLiteral("ar"), theme::ThemeMode::LIGHT, QStringLiteral("items-panel-ar.png")},
    };
    bool ok = true;
    for (const auto& [locale, mode, name] : pages) {
        locale_service::set_locale(locale);
        theme::apply_theme(&app, mode);
        ok = render(data, QDir(folder).filePath(name)) && ok;
        ok = render_sidebar(data.topic, QDir(folder).filePath(
                                            QString(name).replace("items-panel", "sidebar"))) &&
             ok;
    }
    client::reset_for_tests();
    return ok ? 0 : 1;
}
