#include "controllers/item_controller.h"

#include "db/item_ordering.h"
#include "db/repository.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "strings.h"
#include "views/dialogs/add_item_dialog.h"
#include "views/dialogs/delete_confirmation.h"
#include "views/dialogs/edit_item_dialog.h"
#include "views/dialogs/item_detail_dialog.h"
#include "views/items_panel.h"

#include <algorithm>
#include <exception>

ItemController::ItemController(ItemsPanel* items_panel, qint64 topic_id, QWidget* parent_widget,
                               ErrorCallback on_error, ChangedCallback on_item_changed,
                               scheduler::Scheduler& scheduler)
    : m_panel(items_panel), m_topic_id(topic_id), m_parent(parent_widget),
      m_on_error(std::move(on_error)), m_on_item_changed(std::move(on_item_changed)),
      m_scheduler(scheduler) {
    connect(items_panel, &ItemsPanel::item_toggled, this, &ItemController::on_item_toggled);
    connect(items_panel, &ItemsPanel::open_item_requested, this, &ItemController::open_item);
    connect(items_panel, &ItemsPanel::add_item_requested, this, &ItemController::add_item);
    connect(items_panel, &ItemsPanel::edit_item_requested, this, &ItemController::edit_item);
    connect(items_panel, &ItemsPanel::delete_item_requested, this, &ItemController::delete_item);
    connect(items_panel, &ItemsPanel::reorder_item_requested, this, &ItemController::move_item);
}

void ItemController::load_topic(qint64 topic_id) {
    m_topic_id = topic_id;
}

std::optional<ComprehensionTask> ItemController::newest_task(const QList<ComprehensionTask>& tasks,
                                                             const QString& task_type) {
    std::optional<ComprehensionTask> newest;
    for (const ComprehensionTask& task : tasks)
        if (task.task_type == task_type &&
            (!newest || task.id.value_or(0) > newest->id.value_or(0)))
            newest = task;
    return newest;
}

void ItemController::report(const char* key) const {
    if (m_on_error)
        m_on_error(locale_service::tr(key));
}

bool ItemController::save_done(qint64 item_id, bool is_done) {
    try {
        repository::update_item_done(item_id, is_done);
    } catch (const std::exception&) {
        report(strings::ERR_SAVE_ITEM);
        return false;
    }
    if (is_done)
        notification::acknowledge(item_id, m_scheduler);
    if (m_on_item_changed)
        m_on_item_changed();
    return true;
}

void ItemController::on_item_toggled(qint64 item_id, bool is_done) {
    // The card and the header already show the new state; a state that was not stored must not
    // stay on screen.
    if (!save_done(item_id, is_done) && m_panel)
        m_panel->set_item_done(item_id, !is_done);
}

void ItemController::open_item(qint64 item_id) {
    std::optional<RoadmapItem> item;
    QList<ComprehensionTask> tasks;
    try {
        item = repository::get_item_by_id(item_id);
        if (item)
            tasks = repository::get_tasks_by_item(item_id);
    } catch (const std::exception&) {
        report(strings::ERR_LOAD_ITEMS);
        return;
    }
    if (!item)
        return;

    const QString comprehension = QString::fromLatin1(TASK_TYPE_COMPREHENSION);
    ItemDetailDialog dialog(*item, newest_task(tasks, comprehension),
                            newest_task(tasks, QString::fromLatin1(TASK_TYPE_PRACTICE_EXERCISE)),
                            m_parent);
    connect(&dialog, &ItemDetailDialog::read_toggled, this, [this, &dialog, item_id](bool done) {
        if (!save_done(item_id, done)) {
            dialog.set_done(!done);
            return;
        }
        if (m_panel)
            m_panel->set_item_done(item_id, done);
    });
    dialog.exec();
    // The card shows the newest comprehension task.
    if (dialog.generated(comprehension))
        reload_panel(item_id);
}

void ItemController::add_item() {
    int next_order = 1;
    try {
        next_order = item_ordering::next_order(repository::get_items_by_topic(m_topic_id));
    } catch (const std::exception&) {
        // Proposing the first place is good enough.
    }
    AddItemDialog dialog(next_order, m_parent);
    connect(&dialog, &AddItemDialog::item_created, this,
            [this, &dialog](const QString& title, const QString& body, int minutes, int order) {
                RoadmapItem created;
                try {
                    created =
                        repository::create_roadmap_item(m_topic_id, title, body, order, minutes);
                } catch (const std::exception&) {
                    dialog.show_save_error(strings::ERR_SAVE_ITEM);
                    return;
                }
                // Stored: a reload that fails is a load error, never a reason to save again.
                reload_panel(created.id);
                if (m_on_item_changed)
                    m_on_item_changed();
            });
    dialog.exec();
}

void ItemController::edit_item(qint64 item_id) {
    std::optional<RoadmapItem> item;
    try {
        item = repository::get_item_by_id(item_id);
    } catch (const std::exception&) {
        report(strings::ERR_LOAD_ITEMS);
        return;
    }
    if (!item)
        return;
    EditItemDialog dialog(*item, m_parent);
    connect(&dialog, &EditItemDialog::item_updated, this,
            [this, &dialog, item_id](const QString& title, const QString& body, int minutes) {
                try {
                    repository::update_roadmap_item(item_id, title, body, minutes);
                } catch (const std::exception&) {
                    dialog.show_save_error(strings::ERR_SAVE_ITEM);
                    return;
                }
                reload_panel(item_id);
            });
    dialog.exec();
}

void ItemController::delete_item(qint64 item_id) {
    QString title = locale_service::tr(strings::DIALOG_DELETE_ITEM_FALLBACK_TITLE);
    try {
        if (const auto item = repository::get_item_by_id(item_id))
            title = item->title;
    } catch (const std::exception&) {
        // The fallback name will do.
    }

    if (!delete_confirmation::confirm_item(m_parent, title))
        return;

    try {
        repository::delete_roadmap_item(item_id);
    } catch (const std::exception&) {
        report(strings::ERR_DELETE_ITEM);
        return;
    }
    // Nothing could acknowledge a deleted item: its reminder would repeat for ever.
    notification::acknowledge(item_id, m_scheduler);
    reload_panel();
    if (m_on_item_changed)
        m_on_item_changed();
}

void ItemController::move_item(qint64 item_id, int direction) {
    QList<RoadmapItem> items;
    try {
        items = repository::get_items_by_topic(m_topic_id);
    } catch (const std::exception&) {
        report(strings::ERR_LOAD_ITEMS);
        return;
    }
    const auto found = std::find_if(items.begin(), items.end(),
                                    [item_id](const RoadmapItem& i) { return i.id == item_id; });
    if (found == items.end())
        return;
    const QList<item_ordering::OrderChange> changes =
        item_ordering::plan_move(items, int(found - items.begin()), direction);
    if (changes.isEmpty())
        return;
    try {
        item_ordering::apply(changes);
    } catch (const std::exception&) {
        report(strings::ERR_SAVE_ITEM);
        return;
    }
    reload_panel(item_id);
}

void ItemController::reload_panel(std::optional<qint64> keep_in_view) {
    QList<RoadmapItem> items;
    try {
        items = repository::get_items_by_topic(m_topic_id);
    } catch (const std::exception&) {
        report(strings::ERR_LOAD_ITEMS);
        return;
    }
    QList<qint64> ids;
    for (const RoadmapItem& item : items)
        if (item.id)
            ids.append(*item.id);
    QMap<qint64, ComprehensionTask> tasks_by_item;
    try {
        QMap<qint64, QList<ComprehensionTask>> grouped;
        for (const ComprehensionTask& task : repository::get_tasks_by_item_ids(ids))
            grouped[task.item_id].append(task);
        for (auto it = grouped.cbegin(); it != grouped.cend(); ++it)
            if (const auto task = newest_task(*it, QString::fromLatin1(TASK_TYPE_COMPREHENSION)))
                tasks_by_item.insert(it.key(), *task);
    } catch (const std::exception&) {
        // Cards without their task section are still the right cards.
    }
    if (m_panel)
        m_panel->update_items(items, tasks_by_item, keep_in_view);
}
