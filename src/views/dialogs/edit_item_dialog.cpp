#include "views/dialogs/edit_item_dialog.h"

#include "strings.h"
#include "views/animated_controls.h"

#include <QLineEdit>
#include <QPlainTextEdit>

EditItemDialog::EditItemDialog(const RoadmapItem& item, QWidget* parent)
    : ItemFormDialog(QStringLiteral("EditItemCard"), strings::DIALOG_EDIT_ITEM_TITLE,
                     strings::DIALOG_BTN_SAVE, parent) {
    build(nullptr);
    title_field()->setText(item.title);
    notes_field()->setPlainText(item.body);
    minutes_stepper()->setValue(item.estimated_minutes);
}

void EditItemDialog::emit_submitted(const QString& title, const QString& notes) {
    emit item_updated(title, notes, minutes_stepper()->value());
}
