#pragma once

#include "views/dialogs/item_form_dialog.h"

// Asks for a new roadmap item: title, notes, minutes and its position in the roadmap.
class AddItemDialog final : public ItemFormDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddItemDialog)

public:
    static constexpr int MIN_ORDER = 1;
    static constexpr int MAX_ORDER = 9999;

    explicit AddItemDialog(int next_order = 1, QWidget* parent = nullptr);

    AppleStepper* order_stepper() const { return m_order; }

signals:
    // Trimmed title, trimmed notes, minutes, order; the dialog closes after it unless the
    // receiver reported a failed save with show_save_error.
    void item_created(const QString& title, const QString& body, int estimated_minutes, int order);

private:
    void emit_submitted(const QString& title, const QString& notes) override;

    AppleStepper* m_order;
};
