#pragma once

#include "models/records.h"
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
// items through the item dialogs, and refills the panel from the backend after each change.
class ItemController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemController)

public:
    using ErrorCallback = std::function<void(const QString&)>;
    using ChangedCallback = std::function<void()>;

    // `on_item_changed` runs after every change of a topic's done or total counts.
    ItemController(ItemsPanel* items_panel, qint64 topic_id, QWidget* parent_widget,
                   ErrorCallback on_error, ChangedCallback on_item_changed = {},
                   scheduler::Scheduler& scheduler = scheduler::get_scheduler());

    qint64 topic_id() const { return m_topic_id; }
    void load_topic(qint64 topic_id);
    void open_item(qint64 item_id);

    // The newest task of each type (highest id), as the card and the reader show them.
    static std::optional<ComprehensionTask> newest_task(const QList<ComprehensionTask>& tasks,
                                                        const QString& task_type);

private:
    bool save_done(qint64 item_id, bool is_done);
    void on_item_toggled(qint64 item_id, bool is_done);
    void add_item();
    void edit_item(qint64 item_id);
    void delete_item(qint64 item_id);
    void move_item(qint64 item_id, int direction);
    // Fetches the topic's items and their comprehension tasks into the panel, which keeps its
    // place and shows the card of `keep_in_view`; reports the load error when the items could
    // not be read.
    void reload_panel(std::optional<qint64> keep_in_view = std::nullopt);
    void report(const char* key) const;

    QPointer<ItemsPanel> m_panel;
    qint64 m_topic_id;
    QPointer<QWidget> m_parent;
    ErrorCallback m_on_error;
    ChangedCallback m_on_item_changed;
    scheduler::Scheduler& m_scheduler;
};
