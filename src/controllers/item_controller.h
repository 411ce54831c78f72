#pragma once

#include "models/records.h"
#include "services/data_service.h"
#include "services/scheduler.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class ItemsPanel;
class QWidget;

// Answers the items panel's requests for the topic it shows: saves done changes (and stops the
// reminders of an item marked done), opens the item reader, adds, edits, deletes and moves
// items through the item dialogs. Every change shows at once and goes to the backend through
// the data service's outbox; a change the backend refuses is taken back and reported.
class ItemController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemController)

public:
    using ErrorCallback = std::function<void(const QString&)>;
    using ChangedCallback = std::function<void()>;

    // `on_item_changed` runs after every change of a topic's done or total counts.
    ItemController(ItemsPanel* items_panel, qint64 topic_id, QWidget* parent_widget,
                   ErrorCallback on_error, ChangedCallback on_item_changed = {},
                   scheduler::Scheduler& scheduler = scheduler::get_scheduler(),
                   data::DataService& data = data::service());

    qint64 topic_id() const { return m_topic_id; }
    void load_topic(qint64 topic_id);
    // Reads the topic's items and their newest comprehension tasks into the panel, which keeps
    // its place and shows the card of `keep_in_view`.
    void reload_panel(std::optional<qint64> keep_in_view = std::nullopt);
    void open_item(qint64 item_id);

    // The newest task of each type (highest id), as the card and the reader show them.
    static std::optional<ComprehensionTask> newest_task(const QList<ComprehensionTask>& tasks,
                                                        const QString& task_type);

signals:
    // An item was ticked done or undone, and the write of its state is queued.
    void item_done_changed(qint64 item_id, bool is_done);

private:
    // Stores the done state; `undo` runs, after the error is reported, when the backend
    // refused it.
    void save_done(qint64 item_id, bool is_done, std::function<void()> undo);
    void open_reader(const RoadmapItem& item, const QList<ComprehensionTask>& tasks);
    void on_item_toggled(qint64 item_id, bool is_done);
    void add_item();
    void edit_item(qint64 item_id);
    void delete_item(qint64 item_id);
    void move_item(qint64 item_id, int direction);
    std::optional<RoadmapItem> shown_item(qint64 item_id) const;
    // Shows these items with the tasks the panel already has, as a change of the shown list.
    void show_items(const QList<RoadmapItem>& items,
                    std::optional<qint64> keep_in_view = std::nullopt);
    // Reports `key` and shows `items` again: what the panel held before a change the backend
    // refused.
    data::Failed restore_on_failure(const QList<RoadmapItem>& items, const char* key);
    void report(const char* key) const;

    QPointer<ItemsPanel> m_panel;
    qint64 m_topic_id;
    QPointer<QWidget> m_parent;
    ErrorCallback m_on_error;
    ChangedCallback m_on_item_changed;
    scheduler::Scheduler& m_scheduler;
    data::DataService& m_data;
};
