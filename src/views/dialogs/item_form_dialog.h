#pragma once

#include "views/components.h"
#include "views/dialogs/card_dialog.h"

class AppleStepper;
class Md3FilledButton;
class Md3TextButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// What the add and edit item dialogs share: title, notes and minutes fields, the error line,
// Cancel and the submit button. The dialog reports its input by a signal and stays open until
// the receiver's save succeeded: a receiver that fails calls show_save_error before returning.
class ItemFormDialog : public CardDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemFormDialog)

public:
    static constexpr int DIALOG_WIDTH = 520;
    static constexpr int MIN_MINUTES = 1;
    static constexpr int MAX_MINUTES = 480;
    static constexpr int DEFAULT_MINUTES = 30;

    QLineEdit* title_field() const { return m_title; }
    QPlainTextEdit* notes_field() const { return m_notes; }
    AppleStepper* minutes_stepper() const { return m_minutes; }
    QLabel* error_line() const { return m_error; }
    Md3TextButton* cancel_button() const { return m_cancel; }
    Md3FilledButton* submit_button() const { return m_submit; }
    bool title_in_error() const { return m_title_error; }

    // Keeps the dialog open and shows the translated `key` in the error line.
    void show_save_error(const char* key);

protected:
    ItemFormDialog(const QString& card_name, const char* title_key, const char* submit_key,
                   QWidget* parent);

    // Builds the fields. With an order stepper (add) the two steppers share a row under their
    // labels; without one (edit) the minutes stepper sits directly in the column.
    void build(AppleStepper* order_stepper);

    // Emits the dialog's signal with the trimmed title and notes.
    virtual void emit_submitted(const QString& title, const QString& notes) = 0;

private:
    void on_title_changed(const QString& text);
    void submit();
    void set_title_error(bool error);

    const char* m_submit_key;
    const char* m_error_key = nullptr;
    bool m_title_error = false;
    bool m_save_failed = false;
    QLineEdit* m_title = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    AppleStepper* m_minutes = nullptr;
    ErrorLine* m_error = nullptr;
    Md3TextButton* m_cancel = nullptr;
    Md3FilledButton* m_submit = nullptr;
};
