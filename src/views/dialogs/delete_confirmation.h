#pragma once

#include <QString>

class QWidget;

// The questions asked before something is deleted, in the active language down to the Cancel
// button. Each returns true when the user chose to delete.
namespace delete_confirmation {

// `name` is the topic's name, or the fallback wording when it is not known.
bool confirm_topic(QWidget* parent, const QString& name);
// `title` is the item's title, or the fallback wording when it is not known.
bool confirm_item(QWidget* parent, const QString& title);

} // namespace delete_confirmation
