#pragma once

#include <QString>
#include <QThread>

// Drafts a new topic's roadmap steps with the AI assistant and stores them, numbered from 0 in
// the order drafted, in one request (all of them or none), off the UI thread; items the user
// added meanwhile are renumbered to follow them. The request may take minutes with its
// retries; the topic itself is already stored.
class StepDraftingWorker final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StepDraftingWorker)

public:
    StepDraftingWorker(qint64 topic_id, const QString& name, const QString& description,
                       QObject* parent = nullptr);

    qint64 topic_id() const { return m_topic_id; }

signals:
    // The steps are stored; `count` may be 0 when the assistant answered with no step.
    void succeeded(qint64 topic_id, int count);
    void failed(qint64 topic_id, const QString& message);

protected:
    void run() override;

private:
    qint64 m_topic_id;
    QString m_name;
    QString m_description;
};
