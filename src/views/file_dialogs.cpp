/*
 * Serves a save request from a one-place static slot if an answer was stored there, else from Qt's
 * own file dialog.
 */
#include "views/file_dialogs.h"

#include <QFileDialog>

namespace file_dialogs {
namespace {

std::optional<SaveAnswer>& next_answer() {
    static std::optional<SaveAnswer> answer;
    return answer;
}

} // namespace

SaveAnswer ask_save_file(QWidget* parent, const QString& title, const QString& filters) {
    // The exchange empties the slot while reading it, so a stored answer serves one call.
    if (std::optional<SaveAnswer> answer = std::exchange(next_answer(), std::nullopt))
        return *answer;
    SaveAnswer answer;
    answer.selected_filter = filters.section(QStringLiteral(";;"), 0, 0);
    answer.path =
        QFileDialog::getSaveFileName(parent, title, QString(), filters, &answer.selected_filter);
    return answer;
}

void set_next_save_answer(std::optional<SaveAnswer> answer) {
    next_answer() = std::move(answer);
}

} // namespace file_dialogs
