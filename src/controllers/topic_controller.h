#pragma once

#include "models/records.h"
#include "services/data_service.h"
#include "services/scheduler.h"
#include "services/workspace_cache.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class HomeView;
class ItemController;
class ItemsPanel;
class QStackedWidget;
class QWidget;
class StepDraftingWorker;
class TopicListWidget;

// Keeps the user's topics: fills the sidebar and its progress bands, shows the home grid while
// no topic is selected and the items panel of the selected one otherwise, and runs the create,
// edit and delete flows through the topic dialogs. Reads and writes go through the data thread;
// a change shows at once and is taken back when it does not go through. A new topic's
// AI-drafted steps are written on a worker: the topic is there at once, its sidebar row turns a
// spinner until the steps arrive.
class TopicController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopicController)

public:
    using ErrorCallback = std::function<void(const QString&)>;

    // Adds the items panel and a new home view to the content stack and loads the topics.
    TopicController(TopicListWidget* topic_list, QStackedWidget* content_area,
                    ItemsPanel* items_panel, QWidget* parent_widget, ErrorCallback on_error,
                    scheduler::Scheduler& scheduler = scheduler::get_scheduler(),
                    data::DataService& data = data::service());
    // Takes the home view out of the stack; drafting still under way finishes on its own.
    ~TopicController() override;

    QList<Topic> topics() const { return m_topics; }
    std::optional<qint64> selected_topic_id() const { return m_selected; }
    HomeView* home_view() const;
    void set_item_controller(ItemController* item_controller);

    void show_home();
    // One read of the items of the listed topics.
    void refresh_topic_counts();
    // Reads the topics once and their items once, for the sidebar, its counts and, with no
    // topic selected, the home page.
    void load_topics();
    // Filters the sidebar by topic name.
    void on_search(const QString& query);

signals:
    // The drafted steps of a topic are stored and shown, or drafting failed (already reported).
    void drafting_finished(qint64 topic_id, bool succeeded);

private:
    // Reads the items of the listed topics, then applies their counts (and shows them on the
    // home page when `home`).
    void read_items(bool home);
    void apply_counts(const QList<RoadmapItem>& items);
    // Shows the topics and their items in the sidebar and, with no topic selected, on the
    // home page; an unchanged workspace changes nothing.
    void show_workspace(const workspace_cache::Workspace& workspace);
    // Shows `topics` in the sidebar with the counts of the items last read.
    void show_topics(const QList<Topic>& topics);
    // Reports `key` and shows the topics as they were before a change that failed.
    data::Failed restore_on_failure(const QList<Topic>& topics, const char* key);
    void show_home_with(const QList<RoadmapItem>& items);
    std::optional<Topic> cached(qint64 topic_id) const;
    void select_topic(qint64 topic_id);
    void add_topic();
    void edit_topic(qint64 topic_id);
    void delete_topic(qint64 topic_id);
    void start_drafting(const Topic& topic);
    void on_drafted(qint64 topic_id);
    void on_drafting_failed(qint64 topic_id, const QString& message);
    void report(const char* key) const;

    QPointer<TopicListWidget> m_list;
    QPointer<QStackedWidget> m_content;
    QPointer<ItemsPanel> m_panel;
    QPointer<QWidget> m_parent;
    ErrorCallback m_on_error;
    scheduler::Scheduler& m_scheduler;
    data::DataService& m_data;
    QPointer<HomeView> m_home;
    QPointer<ItemController> m_item_controller;
    QList<Topic> m_topics;
    // The items of the listed topics as last read, for the counts and the home page.
    QList<RoadmapItem> m_items;
    std::optional<qint64> m_selected;
    // A workspace (the store's or the backend's) was shown.
    bool m_shown_once = false;
    QList<QPointer<StepDraftingWorker>> m_drafting;
};
