#include "views/dialogs/add_item_dialog.h"

#include "strings.h"
#include "views/animated_controls.h"

#include <QLineEdit>

AddItemDialog::AddItemDialog(int next_order, QWidget* parent)
    : ItemFormDialog(QStringLiteral("AddItemCard"), strings::DIALOG_ADD_ITEM_TITLE,
                     strings::DIALOG_BTN_ADD, parent),
      // Without a parent until the form lays it out beside the minutes, so that it takes its
      // place in the Tab order there rather than before the title.
      m_order(new AppleStepper) {
    m_order->setRange(MIN_ORDER, MAX_ORDER);
    m_order->setValue(next_order);
    build(m_order);
    translate(title_field(), strings::DIALOG_ITEM_TITLE_FIELD_HINT, &QLineEdit::setPlaceholderText);
}

void AddItemDialog::emit_submitted(const QString& title, const QString& notes) {
    emit item_created(title, notes, minutes_stepper()->value(), m_order->value());
}
