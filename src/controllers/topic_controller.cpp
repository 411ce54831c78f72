#include "controllers/topic_controller.h"

#include "app.h"
#include "controllers/item_controller.h"
#include "controllers/step_drafting_worker.h"
#include "db/repository.h"
#include "services/locale_service.h"
#include "services/notification.h"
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

#include <exception>

namespace {

Q_LOGGING_CATEGORY(LOG, "quillmark.topic_controller")

QList<qint64> ids_of(const QList<Topic>& topics) {
    QList<qint64> ids;
    for (const Topic& topic : topics)
        if (topic.id)
            ids.append(*topic.id);
    return ids;
}

std::optional<QString> stored_category(const QString& slug) {
    if (slug.isEmpty())
        return std::nullopt;
    return slug;
}

} // namespace

TopicController::TopicController(TopicListWidget* topic_list, QStackedWidget* content_area,
                                 ItemsPanel* items_panel, QWidget* parent_widget,
                                 ErrorCallback on_error, scheduler::Scheduler& scheduler)
    : m_list(topic_list), m_content(content_area), m_panel(items_panel), m_parent(parent_widget),
      m_on_error(std::move(on_error)), m_scheduler(scheduler), m_home(new HomeView) {
    if (m_content->indexOf(items_panel) < 0)
        m_content->addWidget(items_panel);
    m_content->addWidget(m_home);

    connect(topic_list, &TopicListWidget::topic_selected, this, &TopicController::select_topic);
    connect(topic_list, &TopicListWidget::add_topic_requested, this, &TopicController::add_topic);
    connect(topic_list, &TopicListWidget::edit_topic_requested, this, &TopicController::edit_topic);
    connect(topic_list, &TopicListWidget::delete_topic_requested, this,
            &TopicController::delete_topic);
    // A card click selects the sidebar row, which reports the selection like a click of its own.
    connect(m_home, &HomeView::topic_selected, topic_list, &TopicListWidget::select_topic);

    load_topics();
}

TopicController::~TopicController() {
    for (const QPointer<StepDraftingWorker>& worker : std::as_const(m_drafting)) {
        if (!worker)
            continue;
        worker->disconnect(this);
        if (m_list)
            m_list->set_drafting(worker->topic_id(), false);
        app::outlive_owner(worker);
    }
    if (m_home) {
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
    try {
        m_topics = repository::get_all_topics();
    } catch (const std::exception& error) {
        qCWarning(LOG, "loading the topics failed: %s", error.what());
        m_topics.clear();
        report(strings::ERR_LOAD_TOPICS);
    }
    m_list->set_topics(m_topics);
    const std::optional<QList<RoadmapItem>> items = read_items();
    if (items)
        apply_counts(*items);
    if (!m_selected)
        show_home_with(items.value_or(QList<RoadmapItem>()));
}

std::optional<QList<RoadmapItem>> TopicController::read_items() const {
    try {
        return repository::get_items_of_topics(ids_of(m_topics));
    } catch (const std::exception& error) {
        qCDebug(LOG, "reading the items failed: %s", error.what());
        return std::nullopt;
    }
}

void TopicController::apply_counts(const QList<RoadmapItem>& items) {
    QHash<qint64, QPair<int, int>> counts; // topic id -> (done, total)
    for (const RoadmapItem& item : items) {
        auto& count = counts[item.topic_id];
        count.first += item.is_done ? 1 : 0;
        count.second += 1;
    }
    for (const Topic& topic : std::as_const(m_topics)) {
        if (!topic.id)
            continue;
        const auto count = counts.value(*topic.id);
        m_list->update_topic_counts(*topic.id, count.first, count.second);
    }
}

void TopicController::refresh_topic_counts() {
    if (const std::optional<QList<RoadmapItem>> items = read_items())
        apply_counts(*items);
}

void TopicController::show_home() {
    m_selected.reset();
    m_list->clear_selection();
    const std::optional<QList<RoadmapItem>> items = read_items();
    // The same read keeps the sidebar's bands in step with the rings.
    if (items)
        apply_counts(*items);
    show_home_with(items.value_or(QList<RoadmapItem>()));
}

void TopicController::show_home_with(const QList<RoadmapItem>& items) {
    m_home->set_data(m_topics, items);
    m_content->setCurrentWidget(m_home);
}

void TopicController::on_search(const QString& query) {
    if (query.trimmed().isEmpty()) {
        m_list->set_topics(m_topics);
        return;
    }
    const QString needle = query.toLower();
    QList<Topic> matching;
    for (const Topic& topic : std::as_const(m_topics))
        if (topic.name.toLower().contains(needle))
            matching.append(topic);
    m_list->set_topics(matching);
}

std::optional<Topic> TopicController::cached(qint64 topic_id) const {
    for (const Topic& topic : m_topics)
        if (topic.id == topic_id)
            return topic;
    return std::nullopt;
}

void TopicController::select_topic(qint64 topic_id) {
    m_selected = topic_id;
    const std::optional<Topic> topic = cached(topic_id);
    if (!topic)
        return;
    QList<RoadmapItem> items;
    try {
        items = repository::get_items_by_topic(topic_id);
    } catch (const std::exception&) {
        report(strings::ERR_LOAD_TOPICS);
    }
    QList<qint64> item_ids;
    for (const RoadmapItem& item : std::as_const(items))
        if (item.id)
            item_ids.append(*item.id);
    // The newest comprehension task of each item, as the item controller shows them.
    QMap<qint64, ComprehensionTask> tasks;
    try {
        QMap<qint64, QList<ComprehensionTask>> grouped;
        for (const ComprehensionTask& task : repository::get_tasks_by_item_ids(item_ids))
            grouped[task.item_id].append(task);
        for (auto it = grouped.cbegin(); it != grouped.cend(); ++it)
            if (const auto task =
                    ItemController::newest_task(*it, QString::fromLatin1(TASK_TYPE_COMPREHENSION)))
                tasks.insert(it.key(), *task);
    } catch (const std::exception&) {
        // Cards without their task section are still the right cards.
    }
    m_panel->set_topic(*topic);
    m_panel->set_items(items, tasks);
    m_content->setCurrentWidget(m_panel);
    if (m_item_controller)
        m_item_controller->load_topic(topic_id);
}

void TopicController::add_topic() {
    AddTopicDialog dialog(m_parent);
    connect(&dialog, &AddTopicDialog::topic_created, this,
            [this, &dialog](const QString& name, const QString& description, const QString& color,
                            const QString& category, bool ai_generate) {
                Topic topic;
                try {
                    topic = repository::create_topic(name, description, color,
                                                     stored_category(category));
                } catch (const std::exception& error) {
                    qCWarning(LOG, "creating the topic failed: %s", error.what());
                    dialog.show_save_error(strings::ERR_SAVE_TOPIC);
                    return;
                }
                if (ai_generate && topic.id)
                    start_drafting(topic);
                // Not selected: the home grid gains its card, or the shown topic stays.
                load_topics();
            });
    dialog.exec();
}

void TopicController::start_drafting(const Topic& topic) {
    auto* worker = new StepDraftingWorker(*topic.id, topic.name, topic.description, this);
    m_drafting.removeAll(nullptr);
    m_drafting.append(worker);
    connect(worker, &StepDraftingWorker::succeeded, this,
            [this](qint64 topic_id, int) { on_drafted(topic_id); });
    connect(worker, &StepDraftingWorker::failed, this, &TopicController::on_drafting_failed);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    m_list->set_drafting(*topic.id, true);
    worker->start();
}

void TopicController::on_drafted(qint64 topic_id) {
    m_list->set_drafting(topic_id, false);
    if (m_selected == topic_id) {
        select_topic(topic_id);
        refresh_topic_counts();
    } else if (!m_selected) {
        show_home();
    } else {
        refresh_topic_counts();
    }
    emit drafting_finished(topic_id, true);
}

void TopicController::on_drafting_failed(qint64 topic_id, const QString& message) {
    qCWarning(LOG, "drafting the steps failed: %s", qPrintable(message));
    m_list->set_drafting(topic_id, false);
    // A topic deleted meanwhile needs no word about its steps.
    if (cached(topic_id))
        report(strings::ERR_GENERATE_STEPS);
    emit drafting_finished(topic_id, false);
}

void TopicController::edit_topic(qint64 topic_id) {
    const std::optional<Topic> topic = cached(topic_id);
    if (!topic)
        return;
    EditTopicDialog dialog(*topic, m_parent);
    connect(&dialog, &EditTopicDialog::topic_updated, this,
            [this, &dialog, topic_id](const QString& name, const QString& description,
                                      const QString& color, const QString& category) {
                try {
                    repository::update_topic(topic_id, name, description, color,
                                             stored_category(category));
                } catch (const std::exception& error) {
                    qCWarning(LOG, "updating the topic failed: %s", error.what());
                    dialog.show_save_error(strings::ERR_SAVE_TOPIC);
                    return;
                }
                load_topics();
                // The header takes the new name, colour and category; the cards stay.
                if (m_selected == topic_id)
                    if (const std::optional<Topic> updated = cached(topic_id))
                        m_panel->set_topic(*updated);
            });
    dialog.exec();
}

void TopicController::delete_topic(qint64 topic_id) {
    const std::optional<Topic> topic = cached(topic_id);
    const QString name =
        topic ? topic->name : locale_service::tr(strings::DIALOG_DELETE_TOPIC_FALLBACK_NAME);
    if (!delete_confirmation::confirm_topic(m_parent, name))
        return;

    // The items go with the topic; their ids are needed afterwards to stop their reminders.
    QList<RoadmapItem> items;
    try {
        items = repository::get_items_by_topic(topic_id);
        repository::delete_topic(topic_id);
    } catch (const std::exception& error) {
        qCWarning(LOG, "deleting the topic failed: %s", error.what());
        report(strings::ERR_DELETE_TOPIC);
        return;
    }
    // Nothing could acknowledge a deleted item: its reminder would repeat for ever.
    for (const RoadmapItem& item : std::as_const(items))
        if (item.id && notification::is_pending(*item.id))
            notification::acknowledge(*item.id, m_scheduler);
    if (m_selected == topic_id)
        m_selected.reset();
    load_topics();
}
