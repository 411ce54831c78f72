#pragma once

#include "models/records.h"
#include "views/dialogs/item_form_dialog.h"

// Changes a roadmap item's title, notes and minutes, prefilled from the item.
class EditItemDialog final : public ItemFormDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditItemDialog)

public:
    explicit EditItemDialog(const RoadmapItem& item, QWidget* parent = nullptr);

signals:
    // Trimmed title, trimmed notes, minutes; the dialog closes after it unless the receiver
    // reported a failed save with show_save_error.
    void item_updated(const QString& title, const QString& body, int estimated_minutes);

private:
    void emit_submitted(const QString& title, const QString& notes) override;

    // The stepper stops at its range: a stored value outside it is kept unless the minutes
    // shown were changed.
    int m_stored_minutes;
    int m_shown_minutes = 0;
};
