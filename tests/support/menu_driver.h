#pragma once

#include <QString>

// Chooses the entry with `action_text` in the next popup menu once it is open, as a user would
// with the keyboard; a menu without that entry is closed unchosen.
void choose_in_next_menu(const QString& action_text);
