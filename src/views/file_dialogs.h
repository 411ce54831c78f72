#pragma once

#include <QString>

#include <optional>

class QWidget;

// The platform's save dialog behind one call, so tests can answer it in advance.
namespace file_dialogs {

struct SaveAnswer {
    QString path; // empty: the user cancelled
    QString selected_filter;
};

// Asks for a file to save; `filters` as Qt writes them ("Markdown (*.md);;PDF (*.pdf)"), the
// first one preselected.
SaveAnswer ask_save_file(QWidget* parent, const QString& title, const QString& filters);

// The answer the next ask_save_file gives instead of showing a dialog (once).
void set_next_save_answer(std::optional<SaveAnswer> answer);

} // namespace file_dialogs
