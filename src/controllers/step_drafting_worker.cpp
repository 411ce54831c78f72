#include "controllers/step_drafting_worker.h"

#include "db/repository.h"
#include "services/ai_step_service.h"

#include <exception>

StepDraftingWorker::StepDraftingWorker(qint64 topic_id, const QString& name,
                                       const QString& description, QObject* parent)
    : QThread(parent), m_topic_id(topic_id), m_name(name), m_description(description) {}

void StepDraftingWorker::run() {
    try {
        const QStringList titles = ai_step_service::generate_roadmap_steps(m_name, m_description);
        const int stored = int(repository::create_roadmap_items(m_topic_id, titles, 0).size());
        emit succeeded(m_topic_id, stored);
    } catch (const std::exception& error) {
        emit failed(m_topic_id, QString::fromUtf8(error.what()));
    }
}
