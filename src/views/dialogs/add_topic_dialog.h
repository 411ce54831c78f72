#pragma once

#include "views/dialogs/topic_form_dialog.h"

class AppleToggle;

// Asks for a new topic: name, description, colour, category, and whether the AI assistant
// drafts its first steps.
class AddTopicDialog final : public TopicFormDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddTopicDialog)

public:
    explicit AddTopicDialog(QWidget* parent = nullptr);

    AppleToggle* ai_switch() const { return m_ai; }

signals:
    // Trimmed name, trimmed description, colour, category slug (empty for none), the AI switch;
    // the dialog closes after it unless the receiver reported a failed save with
    // show_save_error.
    void topic_created(const QString& name, const QString& description, const QString& color,
                       const QString& category, bool ai_generate);

protected:
    // Return or Enter while the description has the focus submits: a plain Return stays a line
    // break in the field, so this serves the presses the field passes on (Ctrl+Return, and the
    // Return that moved the focus there from the name field).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void emit_submitted(const QString& name, const QString& description) override;

    AppleToggle* m_ai;
};
