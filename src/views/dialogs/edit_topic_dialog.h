#pragma once

#include "models/records.h"
#include "views/dialogs/topic_form_dialog.h"

#include <optional>

// Changes a topic's name, description, colour and category, prefilled from the topic.
class EditTopicDialog final : public TopicFormDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditTopicDialog)

public:
    explicit EditTopicDialog(const Topic& topic, QWidget* parent = nullptr);

signals:
    // Trimmed name, trimmed description, colour, category slug (empty for none); the dialog
    // closes after it unless the receiver reported a failed save with show_save_error.
    void topic_updated(const QString& name, const QString& description, const QString& color,
                       const QString& category);

protected:
    // A stored category the picker does not offer shows as none, and is reported back as it
    // was unless the picker was changed: saving the colour alone must not erase it.
    QString chosen_category() const override;

private:
    void emit_submitted(const QString& name, const QString& description) override;

    std::optional<QString> m_stored_category;
};
