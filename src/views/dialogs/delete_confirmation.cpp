/*
 * Asks a blocking question before a delete and reduces the answer to a bool. The two public
 * functions only choose and fill in the texts; ask() builds the box, runs it and compares the
 * clicked button. Nothing is deleted here, so the caller has to act on the result.
 */
#include "views/dialogs/delete_confirmation.h"

#include "services/locale_service.h"
#include "strings.h"

#include <QMessageBox>
#include <QPushButton>

namespace delete_confirmation {
namespace {

bool ask(QWidget* parent, const char* title_key, const QString& message,
         const QString& confirm_text) {
    QMessageBox box(parent);
    box.setWindowTitle(locale_service::tr(title_key));
    // The name is the user's text, never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    QPushButton* remove = box.addButton(confirm_text, QMessageBox::DestructiveRole);
    // Qt's own Cancel would speak Qt's language, not the catalogue's.
    QPushButton* cancel =
        box.addButton(locale_service::tr(strings::DIALOG_BTN_CANCEL), QMessageBox::RejectRole);
    // Return on the freshly opened box cancels, so a deletion takes a deliberate choice.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Escape counts as Cancel, so it gives false as well.
    return box.clickedButton() == remove;
}

} // namespace

bool confirm_topic(QWidget* parent, const QString& name) {
    return ask(parent, strings::DIALOG_DELETE_TOPIC_TITLE,
               locale_service::tr(strings::DIALOG_DELETE_TOPIC_MSG, {{"name", name}}),
               locale_service::tr(strings::DIALOG_DELETE_TOPIC_TITLE));
}

bool confirm_item(QWidget* parent, const QString& title) {
    return ask(parent, strings::DIALOG_DELETE_ITEM_TITLE,
               locale_service::tr(strings::DIALOG_DELETE_ITEM_MSG, {{"title", title}}),
               locale_service::tr(strings::DIALOG_BTN_DELETE));
}

} // namespace delete_confirmation
