/*
 * Extends the shared topic form with a switch row for AI drafting and reports the finished form as
 * one signal. The constructor completes that row before handing it to build(), then sets the name
 * placeholder. On submission the form's trimmed texts are joined with the colour, the category and
 * the switch state.
 */
#include "views/dialogs/add_topic_dialog.h"

#include "strings.h"
#include "views/animated_controls.h"
#include "views/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

AddTopicDialog::AddTopicDialog(QWidget* parent)
    : TopicFormDialog(QStringLiteral("AddTopicCard"), strings::DIALOG_ADD_TOPIC_TITLE,
                      strings::DIALOG_BTN_CREATE, parent),
      m_ai(new AppleToggle(false, this)) {
    auto* ai_row = new QHBoxLayout;
    ai_row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* heading = make_heading(strings::DIALOG_ADD_TOPIC_AI_LABEL, theme::TS_TITLE_MEDIUM);
    // The heading names the switch for assistive technology.
    heading->setBuddy(m_ai);
    texts->addWidget(heading);
    QLabel* description = make_field_label(strings::DIALOG_ADD_TOPIC_AI_DESC, theme::TS_BODY_SMALL);
    description->setWordWrap(true);
    // make_heading and make_field_label both give a medium weight. The label's style sheet sets
    // only colour and size, so the weight set here also survives theme changes.
    QFont regular = description->font();
    regular.setWeight(QFont::Normal);
    description->setFont(regular);
    texts->addWidget(description);
    ai_row->addLayout(texts, 1);
    ai_row->addWidget(m_ai, 0, Qt::AlignTop);

    build(QString::fromLatin1(COLOR_PRESETS.first().color), std::nullopt, ai_row);
    translate(name_field(), strings::DIALOG_ADD_TOPIC_NAME_HINT, &QLineEdit::setPlaceholderText);
}

void AddTopicDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && focusWidget() == description_field()) {
        submit();
        return;
    }
    // Other keys, and Enter outside the description, keep the form's usual handling.
    TopicFormDialog::keyPressEvent(event);
}

void AddTopicDialog::emit_submitted(const QString& name, const QString& description) {
    emit topic_created(name, description, selected_color(), chosen_category(), m_ai->isChecked());
}
