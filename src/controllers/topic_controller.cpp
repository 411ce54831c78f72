/*
 * Keeps the topics and items last read and paints the sidebar, the home grid and the items panel
 * from them. Loading asks twice: the local store answers first, then the backend's answer replaces
 * it. Changes run the other way round: the list is altered and shown at once, the write goes to
 * the data service, and its failure callback puts back the copy taken before. m_selected decides
 * which page is in front, and late answers are checked against it before they touch a page.
 */
#include "controllers/topic_controller.h"

#include "app.h"
#include "controllers/item_controller.h"
#include "controllers/step_drafting_worker.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "services/workspace_cache.h"
#include "strings.h"
#include "views/dialogs/add_topic_dialog.h"
#include "views/dialogs/delete_confirmation.h"
#include "views/dialogs/edit_topic_dialog.h"
#include "views/home_view.h"
#include "views/items_panel.h"
#include "views/topic_list_widget.h"

#include <QHash>
#include <QLoggingCategory>
#include <QStackedWidget>

#include <algorithm>
#include <exception>
#include <memory>

namespace {

Q_LOGGING_CATEGORY(LOG, "quillmark.topic_controller")

std::optional<QString> stored_category(const QString& slug) {
    // The dialogs give an empty string for no category; a topic record holds nullopt for it.
    if (slug.isEmpty())
        return std::nullopt;
    return slug;
}

} // namespace

TopicController::TopicController(TopicListWidget* topic_list, QStackedWidget* content_area,
                                 ItemsPanel* items_panel, QWidget* parent_widget,
                                 ErrorCallback on_error, scheduler::Scheduler& scheduler,
                                 data::DataService& data)
    : m_list(topic_list), m_content(content_area), m_panel(items_panel), m_parent(parent_widget),
      m_on_error(std::move(on_error)), m_scheduler(scheduler), m_data(data), m_home(new HomeView) {
    // The panel may already be in the stack; indexOf gives -1 only when it is not.
    if (m_content->indexOf(items_panel) < 0)
        m_content->addWidget(items_panel);
    // The home view was created without a parent; the stack becomes its owner here.
    m_content->addWidget(m_home);

    connect(topic_list, &TopicListWidget::topic_selected, this, &TopicController::select_topic);
    connect(topic_list, &TopicListWidget::add_topic_requested, this, &TopicController::add_topic);
    connect(topic_list, &TopicListWidget::edit_topic_requested, this, &TopicController::edit_topic);
    connect(topic_list, &TopicListWidget::delete_topic_requested, this,
            &TopicController::delete_topic);
    // A card click selects the sidebar row, which reports the selection like a click of its own.
    connect(m_home, &HomeView::topic_selected, topic_list, &TopicListWidget::select_topic);
    // Back online after an outage: what the backend holds now replaces what was shown.
    connect(&m_data, &data::DataService::resynced, this, [this] {
        // load_topics does not touch the cards of an open topic, so that topic is selected again
        // to read them.
        load_topics();
        if (m_selected)
            select_topic(*m_selected);
    });

    // Comes last because the answers paint the home view, which has to be in the stack by then.
    load_topics();
}

TopicController::~TopicController() {
    // Workers delete themselves when they finish, which leaves null pointers in this list.
    for (const QPointer<StepDraftingWorker>& worker : std::as_const(m_drafting)) {
        if (!worker)
            continue;
        // Cut first, so that a worker finishing later no longer calls into this object.
        worker->disconnect(this);
        if (m_list)
            m_list->set_drafting(worker->topic_id(), false);
        // The worker is a child of this controller, and destroying a QThread that still runs ends
        // the program: it has to be handed over before the children are deleted.
        app::outlive_owner(worker);
    }
    // The stack may have been destroyed first and the view with it; the QPointer is null then.
    if (m_home) {
        // This takes the page out of the stack but does not delete it, so the view is hidden and
        // deleted below.
        if (m_content)
            m_content->removeWidget(m_home);
        m_home->hide();
        // Its tip banner may still be returning from the tips dialog's loop.
        m_home->deleteLater();
    }
}

HomeView* TopicController::home_view() const {
    return m_home;
}

void TopicController::set_item_controller(ItemController* item_controller) {
    m_item_controller = item_controller;
}

void TopicController::report(const char* key) const {
    if (m_on_error)
        m_on_error(locale_service::tr(key));
}

void TopicController::load_topics() {
    // The workspace last seen paints at once; the backend's answer follows.
    m_data.query_store<std::optional<workspace_cache::Workspace>>(
        this, false, [](LocalStore& store) { return workspace_cache::cached(store); },
        [this](const std::optional<workspace_cache::Workspace>& cached) {
            if (cached)
                show_workspace(*cached);
        });
    m_data.query_store<workspace_cache::Workspace>(
        this, true, [](LocalStore& store) { return workspace_cache::fetch(store); },
        [this](const workspace_cache::Workspace& workspace) { show_workspace(workspace); },
        [this](const data::Failure& failure) {
            qCWarning(LOG, "loading the topics failed: %s", qPrintable(failure.message));
            // Unreachable with the workspace shown from the store: the app bar says so.
            if (!failure.refused && m_shown_once)
                return;
            // A refusal clears even a workspace painted from the store a moment ago; so does a
            // failure before anything was shown.
            show_workspace({});
            report(strings::ERR_LOAD_TOPICS);
        });
}

void TopicController::show_workspace(const workspace_cache::Workspace& workspace) {
    // An answer that changes nothing leaves the sidebar and the home grid as they are.
    if (m_shown_once && workspace.topics == m_topics && workspace.items == m_items)
        return;
    m_shown_once = true;
    m_topics = workspace.topics;
    m_items = workspace.items;
    m_list->set_topics(m_topics);
    // Needs m_topics and the sidebar rows in place, as it hands a count to each listed topic.
    apply_counts(m_items);
    // With a topic selected its panel stays in front; the home page takes the new m_items when it
    // is next shown.
    if (!m_selected)
        show_home_with(m_items);
}

void TopicController::read_items(bool home) {
    m_data.query_store<workspace_cache::Workspace>(
        this, true, [](LocalStore& store) { return workspace_cache::fetch(store); },
        [this, home](const workspace_cache::Workspace& workspace) {
            // Compared before m_items is overwritten, or there would be no difference left to see.
            const bool changed = workspace.items != m_items;
            m_items = workspace.items;
            apply_counts(m_items);
            // The home page shows the last read already; it is redrawn only for news.
            if (home && changed && !m_selected)
                show_home_with(m_items);
        },
        [](const data::Failure& failure) {
            // The counts shown so far stay, and the user is not told.
            qCDebug(LOG, "reading the items failed: %s", qPrintable(failure.message));
        });
}

void TopicController::apply_counts(const QList<RoadmapItem>& items) {
    QHash<qint64, QPair<int, int>> counts; // topic id -> (done, total)
    for (const RoadmapItem& item : items) {
        // A topic starts at (0, 0) with its first item: three items of topic 7, two of them done,
        // end as (2, 3).
        auto& count = counts[item.topic_id];
        count.first += item.is_done ? 1 : 0;
        count.second += 1;
    }
    for (const Topic& topic : std::as_const(m_topics)) {
        if (!topic.id)
            continue;
        // value() gives (0, 0) for a topic without items, so a row that lost its last item goes
        // back to zero.
        const auto count = counts.value(*topic.id);
        m_list->update_topic_counts(*topic.id, count.first, count.second);
    }
}

// Repaints without the comparison made in show_workspace, and leaves m_items alone; delete_topic
// relies on that to find the items of the topic it removed.
void TopicController::show_topics(const QList<Topic>& topics) {
    m_topics = topics;
    m_list->set_topics(m_topics);
    apply_counts(m_items);
    if (!m_selected)
        show_home_with(m_items);
}

data::Failed TopicController::restore_on_failure(const QList<Topic>& topics, const char* key) {
    // The callback holds its own copy of the list, so later changes to m_topics do not reach it.
    // Of `key` only the pointer is kept: the text must live as long as the callback.
    return [this, topics, key](const data::Failure&) {
        report(key);
        show_topics(topics);
    };
}

void TopicController::refresh_topic_counts() {
    // Every change the window makes reaches the kept workspace as it is written: the counts
    // come from there, without asking the backend again.
    m_data.query_store<std::optional<workspace_cache::Workspace>>(
        this, false, [](const LocalStore& store) { return workspace_cache::cached(store); },
        [this](const std::optional<workspace_cache::Workspace>& kept) {
            // With no kept workspace the counts stay as they are.
            if (!kept)
                return;
            // Only the sidebar is painted here; the home grid gets these items the next time it is
            // shown.
            m_items = kept->items;
            apply_counts(m_items);
        });
}

void TopicController::show_home() {
    // Reset before the read below, whose answer redraws the home page only while no topic is
    // selected.
    m_selected.reset();
    m_list->clear_selection();
    // The last read at once; a fresh read then keeps the bands in step with the rings.
    show_home_with(m_items);
    read_items(true);
}

// Also brings the home page to the front, so callers first make sure that no topic is selected.
void TopicController::show_home_with(const QList<RoadmapItem>& items) {
    m_home->set_data(m_topics, items);
    m_content->setCurrentWidget(m_home);
}

void TopicController::on_search(const QString& query) {
    if (query.trimmed().isEmpty()) {
        // An empty or blank query brings the whole list back; m_topics itself is never filtered.
        m_list->set_topics(m_topics);
        return;
    }
    // Both sides are lowered, so "MAT" finds "Math" and "Format".
    const QString needle = query.toLower();
    QList<Topic> matching;
    for (const Topic& topic : std::as_const(m_topics))
        if (topic.name.toLower().contains(needle))
            matching.append(topic);
    m_list->set_topics(matching);
}

// A topic without an id never matches, because an empty optional equals no number. The result is a
// copy and stays valid when m_topics is replaced.
std::optional<Topic> TopicController::cached(qint64 topic_id) const {
    for (const Topic& topic : m_topics)
        if (topic.id == topic_id)
            return topic;
    return std::nullopt;
}

void TopicController::select_topic(qint64 topic_id) {
    // Set before the queries start, because their answers are compared with it.
    m_selected = topic_id;
    const std::optional<Topic> topic = cached(topic_id);
    if (!topic)
        return;
    m_panel->set_topic(*topic);
    m_content->setCurrentWidget(m_panel);
    if (m_item_controller)
        m_item_controller->load_topic(topic_id);
    // Shared by the callbacks below and alive after this call returns. It is empty until the first
    // paint and then holds what was painted: when the backend sends the same cards as the store,
    // the second answer is dropped. Each selection starts with a new one, so choosing a topic
    // again paints again.
    auto shown = std::make_shared<std::optional<workspace_cache::TopicItems>>();
    const auto show = [this, topic_id, shown](const workspace_cache::TopicItems& read) {
        // Another topic was chosen meanwhile: its own read fills the panel. The same cards
        // again are not built again.
        if (m_selected != topic_id || *shown == read)
            return;
        *shown = read;
        m_panel->set_items(read.items, read.tasks);
    };
    m_data.query_store<std::optional<workspace_cache::TopicItems>>(
        this, false,
        [topic_id](LocalStore& store) { return workspace_cache::cached_topic(store, topic_id); },
        [show](const std::optional<workspace_cache::TopicItems>& cached) {
            if (cached)
                show(*cached);
        });
    m_data.query_store<workspace_cache::TopicItems>(
        this, true,
        // On the data thread, where this controller may be gone by now.
        [&data = m_data, topic_id](LocalStore& store) {
            // Resolved when the query runs, not when it is asked for: a topic just created may
            // have received its stored id in between.
            return workspace_cache::fetch_topic(store, data.resolve(topic_id));
        },
        show,
        [this, topic_id, shown](const data::Failure& failure) {
            // The backend was out of reach but the store's cards are on screen, so they stay
            // without a message.
            if (!failure.refused && *shown)
                return;
            // Nothing was painted for this topic, so the panel is emptied rather than left with an
            // earlier topic's cards under the new header.
            if (m_selected == topic_id && !*shown)
                m_panel->set_items({});
            report(strings::ERR_LOAD_TOPICS);
        });
}

void TopicController::add_topic() {
    AddTopicDialog dialog(m_parent);
    // The dialog lives on the stack; its signal arrives while exec() below runs its own event
    // loop.
    connect(&dialog, &AddTopicDialog::topic_created, this,
            [this](const QString& name, const QString& description, const QString& color,
                   const QString& category, bool ai_generate) {
                const QList<Topic> before = m_topics;
                Topic topic;
                // Identifies the topic until the backend has stored it; resolve() then gives the
                // stored id for it.
                topic.id = m_data.provisional_id();
                topic.name = name;
                topic.description = description;
                topic.color = color;
                topic.category = stored_category(category);
                // Not selected: the home grid gains its card, or the shown topic stays.
                show_topics(before + QList<Topic>{topic});
                const qint64 provisional = *topic.id;
                // Drafting waits for the stored topic and the assistant, both on the network.
                if (ai_generate && m_data.offline())
                    report(strings::OFFLINE_NEEDS_NETWORK);
                // The offline message does not stop the creation. The write is issued all the
                // same, and drafting starts from its success callback.
                m_data.write(
                    this,
                    {outbox::TOPIC_CREATE,
                     {{"id", provisional},
                      {"key", outbox::new_client_key().toStdString()},
                      {"name", name.toStdString()},
                      {"description", description.toStdString()},
                      {"color", color.toStdString()},
                      {"category", category.toStdString()}},
                     name},
                    [this, topic, provisional, ai_generate] {
                        Topic stored = topic;
                        // The worker writes to the backend itself, so it needs the stored id, not
                        // the provisional one captured in `topic`.
                        stored.id = m_data.resolve(provisional);
                        if (ai_generate)
                            start_drafting(stored);
                        // Replaces the entry shown under the provisional id with the backend's
                        // own.
                        load_topics();
                    },
                    restore_on_failure(before, strings::ERR_SAVE_TOPIC));
            });
    dialog.exec();
}

void TopicController::start_drafting(const Topic& topic) {
    // The topic must have an id here, as it is read without a check.
    auto* worker = new StepDraftingWorker(*topic.id, topic.name, topic.description, this);
    // Drops the entries of workers that have finished and deleted themselves.
    m_drafting.removeAll(nullptr);
    m_drafting.append(worker);
    // The worker object belongs to this thread while run() emits from its own, so these signals
    // are queued and the handlers run here, where widgets may be touched.
    connect(worker, &StepDraftingWorker::succeeded, this,
            [this](qint64 topic_id, int) { on_drafted(topic_id); });
    connect(worker, &StepDraftingWorker::failed, this, &TopicController::on_drafting_failed);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    m_list->set_drafting(*topic.id, true);
    worker->start();
}

void TopicController::on_drafted(qint64 topic_id) {
    m_list->set_drafting(topic_id, false);
    // The assistant's steps were stored past the kept workspace: the counts need a read.
    if (m_selected == topic_id) {
        // Refills the panel only; the sidebar counts come from the read that follows.
        select_topic(topic_id);
        read_items(false);
    } else if (!m_selected) {
        // Ends in read_items(true), which brings both the counts and the grid up to date.
        show_home();
    } else {
        read_items(false);
    }
    emit drafting_finished(topic_id, true);
}

void TopicController::on_drafting_failed(qint64 topic_id, const QString& message) {
    qCWarning(LOG, "drafting the steps failed: %s", qPrintable(message));
    m_list->set_drafting(topic_id, false);
    // A topic deleted meanwhile needs no word about its steps; one still shown under its
    // provisional id does.
    const bool shown = std::any_of(m_topics.cbegin(), m_topics.cend(), [&](const Topic& topic) {
        // An entry still listed under a provisional id that resolves to 42 matches a failure for
        // topic 42.
        return topic.id && m_data.resolve(*topic.id) == topic_id;
    });
    if (shown)
        report(strings::ERR_GENERATE_STEPS);
    emit drafting_finished(topic_id, false);
}

void TopicController::edit_topic(qint64 topic_id) {
    const std::optional<Topic> topic = cached(topic_id);
    if (!topic)
        return;
    EditTopicDialog dialog(*topic, m_parent);
    connect(&dialog, &EditTopicDialog::topic_updated, this,
            [this, topic_id](const QString& name, const QString& description, const QString& color,
                             const QString& category) {
                // Taken when the dialog reports, not when it opened, so a list loaded meanwhile is
                // the one kept.
                const QList<Topic> before = m_topics;
                QList<Topic> edited = before;
                for (Topic& entry : edited)
                    if (entry.id == topic_id) {
                        entry.name = name;
                        entry.description = description;
                        entry.color = color;
                        entry.category = stored_category(category);
                    }
                // Has to come before update_header, which reads the topic back from m_topics.
                show_topics(edited);
                // The header takes the new name, colour and category; the cards stay.
                const auto update_header = [this, topic_id] {
                    // Checked at each call, since another topic may be selected by the time a
                    // failure comes back.
                    if (m_selected == topic_id)
                        if (const std::optional<Topic> shown = cached(topic_id))
                            m_panel->set_topic(*shown);
                };
                update_header();
                const data::Failed restore = restore_on_failure(before, strings::ERR_SAVE_TOPIC);
                // Success needs no callback, as the edit is on screen already.
                m_data.write(this,
                             {outbox::TOPIC_UPDATE,
                              {{"id", topic_id},
                               {"name", name.toStdString()},
                               {"description", description.toStdString()},
                               {"color", color.toStdString()},
                               {"category", category.toStdString()}},
                              name},
                             {}, [restore, update_header](const data::Failure& failure) {
                                 // The old list must be back in m_topics first, or the header
                                 // would keep the edited name.
                                 restore(failure);
                                 update_header();
                             });
            });
    dialog.exec();
}

void TopicController::delete_topic(qint64 topic_id) {
    const std::optional<Topic> topic = cached(topic_id);
    const QString name =
        topic ? topic->name : locale_service::tr(strings::DIALOG_DELETE_TOPIC_FALLBACK_NAME);
    if (!delete_confirmation::confirm_topic(m_parent, name))
        return;

    // Copied after the confirmation, since m_topics may be replaced while the question is open.
    const QList<Topic> before = m_topics;
    QList<Topic> remaining = before;
    remaining.removeIf([topic_id](const Topic& entry) { return entry.id == topic_id; });
    // Deselected before show_topics, which then brings the home page forward in place of the
    // deleted topic's panel. A failed deletion restores the list but not the selection.
    if (m_selected == topic_id) {
        m_selected.reset();
        m_list->clear_selection();
    }
    show_topics(remaining);
    // The items go with the topic; their ids are needed afterwards to stop their reminders.
    QList<qint64> item_ids;
    for (const RoadmapItem& item : std::as_const(m_items))
        if (item.topic_id == topic_id && item.id)
            item_ids.append(*item.id);
    m_data.write(
        this, {outbox::TOPIC_DELETE, {{"id", topic_id}}, name},
        [this, item_ids] {
            // Nothing could acknowledge a deleted item: its reminder would repeat for ever.
            for (const qint64 item_id : item_ids)
                if (notification::is_pending(item_id))
                    notification::acknowledge(item_id, m_scheduler);
            // The sidebar has already lost the topic; this read takes its items out of m_items and
            // redraws the home page.
            read_items(true);
        },
        restore_on_failure(before, strings::ERR_DELETE_TOPIC));
}
