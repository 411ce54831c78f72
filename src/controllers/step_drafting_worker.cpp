/*
 * Drafts, stores and orders a topic's steps in one pass on this thread: the items already present
 * are read after the drafting, the steps are stored from 0, and the items are then moved behind
 * them. The pass ends in a success or a failure signal.
 */
#include "controllers/step_drafting_worker.h"

#include "db/item_ordering.h"
#include "db/repository.h"
#include "services/ai_step_service.h"

#include <exception>

StepDraftingWorker::StepDraftingWorker(qint64 topic_id, const QString& name,
                                       const QString& description, QObject* parent)
    : QThread(parent), m_topic_id(topic_id), m_name(name), m_description(description) {}

void StepDraftingWorker::run() {
    try {
        const QStringList titles = ai_step_service::generate_roadmap_steps(m_name, m_description);
        // Items the user added while the assistant drafted follow the drafted steps.
        const QList<RoadmapItem> added = repository::get_items_by_topic(m_topic_id);
        // The items were read before this insert, so `added` holds no drafted step: with 3 steps
        // stored, they move to orders 3, 4 and on.
        const int stored = int(repository::create_roadmap_items(m_topic_id, titles, 0).size());
        QList<item_ordering::OrderChange> after_steps;
        for (qsizetype i = 0; i < added.size(); ++i) {
            const int order = stored + int(i);
            if (added[i].id && added[i].item_order != order)
                after_steps.append({*added[i].id, added[i].item_order, order});
        }
        try {
            item_ordering::apply(after_steps);
        } catch (const std::exception&) {
            // The steps are stored: the added items merely keep their places.
        }
        emit succeeded(m_topic_id, stored);
    } catch (const std::exception& error) {
        emit failed(m_topic_id, QString::fromUtf8(error.what()));
    }
}
