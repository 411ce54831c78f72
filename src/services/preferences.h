#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

// The small preference file ~/.config/quillmark/settings.json shared by the theme, the
// language and the updates page. Every writer merges its members into what is on disk, so
// the others' members survive.
namespace preferences {

// Member names of the preference file.
inline constexpr char THEME[] = "theme";
inline constexpr char LOCALE[] = "locale";
inline constexpr char LAST_UPDATE_CHECK[] = "last_update_check";

// ~/.config/quillmark/settings.json; creates the directory (never the file) when missing.
QString settings_path();

// The top-level object of a preference file's content; an empty object when it holds anything
// but an object. Damage costs only what it touches: undecodable bytes read as U+FFFD, a text
// cut short keeps each member that the next member's name follows, and a member nested deeper
// than 64 levels ends the read there as a cut would.
nlohmann::ordered_json parse(const QByteArray& content);

// The file's top-level object as parse() reads it; an empty object when the file is missing
// or unreadable.
nlohmann::ordered_json read();

// Sets each member of `members` in the stored object (existing members keep their place,
// new ones go last) and writes the whole object back atomically: two-space indentation,
// every non-ASCII character as \uXXXX, no trailing newline. Returns false when the directory
// or the file could not be written; callers treat that as harmless.
bool merge_write(const nlohmann::ordered_json& members);

// The text of a string member, or an empty text when it is absent or not a string.
QString read_string(const char* member);

} // namespace preferences
