/*
 * Carries the panel's requests through dialogs, the panel's list and the data service. Adding,
 * editing, deleting and moving follow one path: copy the shown list, alter the copy, show it,
 * queue an outbox entry, and leave the untouched list with a failure callback that can put it
 * back. Done changes undo just the one flag instead. Answers arrive later, when another topic may
 * be shown or a widget may be gone, so callbacks that redraw the list compare the topic id they
 * captured with the current one, and the widgets are held through QPointer.
 */
#include "controllers/item_controller.h"

#include "db/item_ordering.h"
#include "db/repository.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "services/workspace_cache.h"
#include "strings.h"
#include "views/dialogs/add_item_dialog.h"
#include "views/dialogs/delete_confirmation.h"
#include "views/dialogs/edit_item_dialog.h"
#include "views/dialogs/item_detail_dialog.h"
#include "views/items_panel.h"

#include <QPointer>

#include <algorithm>
#include <exception>

namespace {

// As the backend orders them; a row not stored yet will get the highest id.
bool by_stored_order(const RoadmapItem& a, const RoadmapItem& b) {
    if (a.item_order != b.item_order)
        return a.item_order < b.item_order;
    // Provisional ids are negative, so at equal order an item with id 7 comes before one with id
    // -2, although -2 is the smaller number. Ids of the same sign sort upwards, and a missing id
    // counts as 0, on the stored side.
    const qint64 x = a.id.value_or(0);
    const qint64 y = b.id.value_or(0);
    if ((x < 0) != (y < 0))
        return y < 0;
    return x < y;
}

} // namespace

ItemController::ItemController(ItemsPanel* items_panel, qint64 topic_id, QWidget* parent_widget,
                               ErrorCallback on_error, ChangedCallback on_item_changed,
                               scheduler::Scheduler& scheduler, data::DataService& data)
    : m_panel(items_panel), m_topic_id(topic_id), m_parent(parent_widget),
      m_on_error(std::move(on_error)), m_on_item_changed(std::move(on_item_changed)),
      m_scheduler(scheduler), m_data(data) {
    connect(items_panel, &ItemsPanel::item_toggled, this, &ItemController::on_item_toggled);
    connect(items_panel, &ItemsPanel::open_item_requested, this, &ItemController::open_item);
    connect(items_panel, &ItemsPanel::add_item_requested, this, &ItemController::add_item);
    connect(items_panel, &ItemsPanel::edit_item_requested, this, &ItemController::edit_item);
    connect(items_panel, &ItemsPanel::delete_item_requested, this, &ItemController::delete_item);
    connect(items_panel, &ItemsPanel::reorder_item_requested, this, &ItemController::move_item);
    // Back online after an outage: the backend's rows (and ids) replace what the panel shows.
    connect(&m_data, &data::DataService::resynced, this, [this] {
        // MainController creates this controller with topic -1; until a topic is loaded there is
        // nothing to read again.
        if (m_topic_id >= 0)
            reload_panel();
    });
}

void ItemController::load_topic(qint64 topic_id) {
    // Reads nothing: it only changes the id that pending callbacks compare with, so from here on
    // late answers for the previous topic no longer touch the panel.
    m_topic_id = topic_id;
}

std::optional<ComprehensionTask> ItemController::newest_task(const QList<ComprehensionTask>& tasks,
                                                             const QString& task_type) {
    return workspace_cache::newest_task(tasks, task_type);
}

void ItemController::report(const char* key) const {
    if (m_on_error)
        m_on_error(locale_service::tr(key));
}

std::optional<RoadmapItem> ItemController::shown_item(qint64 item_id) const {
    // The QPointer turns null once the panel is destroyed, and that reads the same as an item that
    // is not shown.
    if (!m_panel)
        return std::nullopt;
    for (const RoadmapItem& item : m_panel->items())
        if (item.id == item_id)
            return item;
    return std::nullopt;
}

void ItemController::show_items(const QList<RoadmapItem>& items,
                                std::optional<qint64> keep_in_view) {
    if (m_panel)
        m_panel->update_items(items, m_panel->tasks(), keep_in_view);
}

data::Failed ItemController::restore_on_failure(const QList<RoadmapItem>& items, const char* key) {
    const qint64 topic_id = m_topic_id;
    // The list is captured by value because the caller's copy is long gone when a refusal arrives.
    // The topic id is the one at the time of the change; the error is reported even if the user
    // has moved to another topic since.
    return [this, items, key, topic_id](const data::Failure&) {
        report(key);
        // Another topic is shown by now: it has nothing to take back.
        if (m_topic_id == topic_id)
            show_items(items);
    };
}

void ItemController::save_done(qint64 item_id, bool is_done, std::function<void()> undo) {
    // Looked up only for the title that goes with the entry; when the item is not in the panel,
    // the change is still written, with an empty title.
    const std::optional<RoadmapItem> item = shown_item(item_id);
    m_data.write(
        this,
        {outbox::ITEM_DONE, {{"id", item_id}, {"done", is_done}}, item ? item->title : QString()},
        [this, item_id, is_done] {
            // Reminders stop only in the success callback, so a refused change leaves them
            // running. Marking an item as not done acknowledges nothing.
            if (is_done)
                notification::acknowledge(item_id, m_scheduler);
            if (m_on_item_changed)
                m_on_item_changed();
        },
        [this, undo = std::move(undo)](const data::Failure&) {
            report(strings::ERR_SAVE_ITEM);
            undo();
        });
    // Sent without waiting for the backend's answer, so listeners such as the review controller
    // follow the screen rather than the stored state.
    emit item_done_changed(item_id, is_done);
}

void ItemController::on_item_toggled(qint64 item_id, bool is_done) {
    // The card and the header already show the new state; a state that was not stored must not
    // stay on screen.
    save_done(item_id, is_done, [panel = m_panel, item_id, is_done] {
        if (panel)
            panel->set_item_done(item_id, !is_done);
    });
}

void ItemController::open_item(qint64 item_id) {
    // Brings the item and its tasks back from the data thread as one result; the item stays empty
    // when the id has no row.
    struct Reading {
        std::optional<RoadmapItem> item;
        QList<ComprehensionTask> tasks;
    };
    data::DataService& data = m_data;
    m_data.query<Reading>(
        this,
        [&data, item_id] {
            Reading reading;
            // The card may still carry the provisional id that add_item gave it, while the
            // repository is asked by the stored one.
            const qint64 stored = data.resolve(item_id);
            reading.item = repository::get_item_by_id(stored);
            if (reading.item)
                reading.tasks = repository::get_tasks_by_item(stored);
            return reading;
        },
        [this](const Reading& reading) {
            if (reading.item)
                open_reader(*reading.item, reading.tasks);
        },
        [this, item_id](const data::Failure& failure) {
            // Unreachable: the reader opens with what the panel shows.
            const std::optional<RoadmapItem> shown = shown_item(item_id);
            // A refusal is an answer from the backend and must not be covered up by the panel's
            // copy. Without a shown item there is nothing to open either, so both cases end in the
            // error message.
            if (failure.refused || !shown) {
                report(strings::ERR_LOAD_ITEMS);
                return;
            }
            QList<ComprehensionTask> tasks;
            // The panel holds at most one task per item, the comprehension task on its card, so a
            // reader opened this way starts without a practice exercise.
            if (m_panel && m_panel->tasks().contains(item_id))
                tasks.append(m_panel->tasks().value(item_id));
            open_reader(*shown, tasks);
        });
}

void ItemController::open_reader(const RoadmapItem& item, const QList<ComprehensionTask>& tasks) {
    const qint64 item_id = item.id.value_or(0);
    const QString comprehension = QString::fromLatin1(TASK_TYPE_COMPREHENSION);
    ItemDetailDialog dialog(item, newest_task(tasks, comprehension),
                            newest_task(tasks, QString::fromLatin1(TASK_TYPE_PRACTICE_EXERCISE)),
                            m_parent);
    // The refusal of a write can come after the reader was closed and its stack object destroyed;
    // the undo below checks this pointer before touching it.
    QPointer<ItemDetailDialog> reader(&dialog);
    connect(&dialog, &ItemDetailDialog::read_toggled, this, [this, reader, item_id](bool done) {
        // The tick was made in the reader, so the card behind it has to be brought in line here.
        // The undo accordingly sets back both.
        if (m_panel)
            m_panel->set_item_done(item_id, done);
        save_done(item_id, done, [this, reader, item_id, done] {
            if (reader)
                reader->set_done(!done);
            if (m_panel)
                m_panel->set_item_done(item_id, !done);
        });
    });
    // Runs a nested event loop in which the slot above is called. The controller is used again
    // afterwards, so it must survive the loop; for a refused session, MainController postpones
    // dropping the workspace until such loops have ended.
    dialog.exec();
    // The card shows the newest comprehension task.
    if (dialog.generated(comprehension))
        reload_panel(item_id);
}

void ItemController::add_item() {
    const QList<RoadmapItem> before = m_panel ? m_panel->items() : QList<RoadmapItem>();
    AddItemDialog dialog(item_ordering::next_order(before), m_parent);
    connect(&dialog, &AddItemDialog::item_created, this,
            [this, before](const QString& title, const QString& body, int minutes, int order) {
                RoadmapItem item;
                // The card needs an id before the backend has given one. The same id goes into the
                // outbox entry, which lets the success callback resolve it to the stored id.
                item.id = m_data.provisional_id();
                item.topic_id = m_topic_id;
                item.title = title;
                item.body = body;
                item.item_order = order;
                item.estimated_minutes = minutes;
                QList<RoadmapItem> shown = before;
                shown.append(item);
                // The new item was appended at the end, but the order chosen in the dialog may
                // belong further up.
                std::stable_sort(shown.begin(), shown.end(), by_stored_order);
                show_items(shown, item.id);
                // Kept apart from m_topic_id, which may change before the write is answered: the
                // reload is only for this topic, while the counts are refreshed in either case.
                const qint64 topic_id = m_topic_id;
                m_data.write(
                    this,
                    {outbox::ITEM_CREATE,
                     {{"id", *item.id},
                      {"key", outbox::new_client_key().toStdString()},
                      {"topic_id", topic_id},
                      {"title", title.toStdString()},
                      {"body", body.toStdString()},
                      {"order", order},
                      {"minutes", minutes}},
                     title},
                    [this, topic_id, provisional = *item.id] {
                        // The backend's id and defaults replace the provisional card.
                        if (m_topic_id == topic_id)
                            reload_panel(m_data.resolve(provisional));
                        if (m_on_item_changed)
                            m_on_item_changed();
                    },
                    restore_on_failure(before, strings::ERR_SAVE_ITEM));
            });
    dialog.exec();
}

void ItemController::edit_item(qint64 item_id) {
    const std::optional<RoadmapItem> item = shown_item(item_id);
    if (!item)
        return;
    EditItemDialog dialog(*item, m_parent);
    connect(&dialog, &EditItemDialog::item_updated, this,
            [this, item_id](const QString& title, const QString& body, int minutes) {
                // Taken when the user saves, not when the dialog opens: the panel may have been
                // reloaded in between, and a refusal must bring back the newer list.
                const QList<RoadmapItem> before = m_panel ? m_panel->items() : QList<RoadmapItem>();
                QList<RoadmapItem> shown = before;
                for (RoadmapItem& entry : shown)
                    if (entry.id == item_id) {
                        entry.title = title;
                        entry.body = body;
                        entry.estimated_minutes = minutes;
                    }
                show_items(shown, item_id);
                // The success callback is empty because the panel already shows the new texts and
                // an edit changes neither the done nor the total count.
                m_data.write(this,
                             {outbox::ITEM_UPDATE,
                              {{"id", item_id},
                               {"title", title.toStdString()},
                               {"body", body.toStdString()},
                               {"minutes", minutes}},
                              title},
                             {}, restore_on_failure(before, strings::ERR_SAVE_ITEM));
            });
    dialog.exec();
}

void ItemController::delete_item(qint64 item_id) {
    const std::optional<RoadmapItem> item = shown_item(item_id);
    const QString title =
        item ? item->title : locale_service::tr(strings::DIALOG_DELETE_ITEM_FALLBACK_TITLE);

    if (!delete_confirmation::confirm_item(m_parent, title))
        return;

    // Copied after the confirmation, so a refused deletion restores the list as it stood just
    // before the card was removed.
    const QList<RoadmapItem> before = m_panel ? m_panel->items() : QList<RoadmapItem>();
    QList<RoadmapItem> shown = before;
    shown.removeIf([item_id](const RoadmapItem& entry) { return entry.id == item_id; });
    show_items(shown);
    m_data.write(
        this, {outbox::ITEM_DELETE, {{"id", item_id}}, title},
        [this, item_id] {
            // Nothing could acknowledge a deleted item: its reminder would repeat for ever.
            notification::acknowledge(item_id, m_scheduler);
            if (m_on_item_changed)
                m_on_item_changed();
        },
        restore_on_failure(before, strings::ERR_DELETE_ITEM));
}

void ItemController::move_item(qint64 item_id, int direction) {
    const QList<RoadmapItem> before = m_panel ? m_panel->items() : QList<RoadmapItem>();
    const auto found = std::find_if(before.begin(), before.end(),
                                    [item_id](const RoadmapItem& i) { return i.id == item_id; });
    // Past this check the iterator is valid, both for the index handed to plan_move and for the
    // title used in the write at the end.
    if (found == before.end())
        return;
    const QList<item_ordering::OrderChange> changes =
        item_ordering::plan_move(before, int(found - before.begin()), direction);
    if (changes.isEmpty())
        return;
    // Only order numbers change here, so the list has to be sorted again. If item 5 at order 1 and
    // item 6 at order 2 trade numbers, the sort puts 6 first.
    QList<RoadmapItem> shown = before;
    for (const item_ordering::OrderChange& change : std::as_const(changes))
        for (RoadmapItem& entry : shown)
            if (entry.id == change.item_id)
                entry.item_order = change.new_order;
    std::stable_sort(shown.begin(), shown.end(), by_stored_order);
    show_items(shown, item_id);
    nlohmann::json planned = nlohmann::json::array();
    // Each change becomes an array of three numbers whose meaning lies in their position: id, old
    // order, new order. Moving item 5 from 1 to 2 gives [5,1,2].
    for (const item_ordering::OrderChange& change : std::as_const(changes))
        planned.push_back({change.item_id, change.old_order, change.new_order});
    // The iterator still points into the untouched list, since sorting worked on the copy;
    // altering that first list above would break this line and the restore.
    m_data.write(this, {outbox::ITEM_ORDER, {{"changes", planned}}, found->title}, {},
                 restore_on_failure(before, strings::ERR_SAVE_ITEM));
}

void ItemController::reload_panel(std::optional<qint64> keep_in_view) {
    // Fixed at the time of the request, so that an answer arriving after a switch to another topic
    // is dropped instead of filling the panel with the wrong items.
    const qint64 topic_id = m_topic_id;
    m_data.query_store<workspace_cache::TopicItems>(
        this, true,
        // On the data thread, where this controller may be gone by now.
        [&data = m_data, topic_id](LocalStore& store) {
            return workspace_cache::fetch_topic(store, data.resolve(topic_id));
        },
        [this, topic_id, keep_in_view](const workspace_cache::TopicItems& read) {
            if (m_panel && m_topic_id == topic_id)
                m_panel->update_items(read.items, read.tasks, keep_in_view);
        },
        [this](const data::Failure& failure) {
            // Unreachable: the panel keeps what it shows, the app bar says why.
            if (failure.refused)
                report(strings::ERR_LOAD_ITEMS);
        });
}
