/*
 * Prefills the topic form and reports the edited values, replacing the category only when the
 * picker was changed.
 */
#include "views/dialogs/edit_topic_dialog.h"

#include "strings.h"

#include <QLineEdit>
#include <QPlainTextEdit>

EditTopicDialog::EditTopicDialog(const Topic& topic, QWidget* parent)
    : TopicFormDialog(QStringLiteral("EditTopicCard"), strings::DIALOG_EDIT_TOPIC_TITLE,
                      strings::DIALOG_BTN_SAVE, parent),
      m_stored_category(topic.category) {
    build(topic.color, topic.category);
    name_field()->setText(topic.name);
    description_field()->setPlainText(topic.description);
}

QString EditTopicDialog::chosen_category() const {
    // With the picker untouched, a stored slug that it cannot show comes back unchanged, and a
    // topic without a category gives an empty string.
    if (!category_changed())
        return m_stored_category.value_or(QString());
    return TopicFormDialog::chosen_category();
}

void EditTopicDialog::emit_submitted(const QString& name, const QString& description) {
    emit topic_updated(name, description, selected_color(), chosen_category());
}
