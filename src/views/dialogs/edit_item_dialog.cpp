/*
 * Prefills the item form and reports the edited values, passing the stored minutes through when
 * the shown ones are untouched.
 */
#include "views/dialogs/edit_item_dialog.h"

#include "strings.h"
#include "views/animated_controls.h"

#include <QLineEdit>
#include <QPlainTextEdit>

EditItemDialog::EditItemDialog(const RoadmapItem& item, QWidget* parent)
    : ItemFormDialog(QStringLiteral("EditItemCard"), strings::DIALOG_EDIT_ITEM_TITLE,
                     strings::DIALOG_BTN_SAVE, parent),
      m_stored_minutes(item.estimated_minutes) {
    build(nullptr);
    title_field()->setText(item.title);
    notes_field()->setPlainText(item.body);
    minutes_stepper()->setValue(item.estimated_minutes);
    // Read back because the stepper may have limited the value. If it stopped at 240, a stored 300
    // would show as 240, and saving without a change would still emit 300.
    m_shown_minutes = minutes_stepper()->value();
}

void EditItemDialog::emit_submitted(const QString& title, const QString& notes) {
    const int minutes = minutes_stepper()->value();
    emit item_updated(title, notes, minutes != m_shown_minutes ? minutes : m_stored_minutes);
}
