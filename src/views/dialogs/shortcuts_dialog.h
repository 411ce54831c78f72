#pragma once

#include "views/dialogs/card_dialog.h"

#include <QKeySequence>
#include <QList>

class QGridLayout;
class QLabel;

// The sheet of the window's keyboard shortcuts: per row the keys, drawn as key caps, and what
// they do in the current language. Escape or its button closes it.
class ShortcutsDialog final : public CardDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShortcutsDialog)

public:
    struct Entry {
        QList<QKeySequence> keys;
        // The key of the description's text.
        const char* description;
        // The keys are the ends of a range ("Ctrl+1 … Ctrl+9"), not alternatives.
        bool range = false;
    };

    static constexpr int DIALOG_WIDTH = 520;

    explicit ShortcutsDialog(const QList<Entry>& entries, QWidget* parent = nullptr);

    // Per entry, in order: its description label.
    QList<QLabel*> description_labels() const { return m_descriptions; }
    // Per entry, in order: its key caps.
    QList<QList<QLabel*>> key_caps() const { return m_caps; }

private:
    QLabel* make_cap(const QKeySequence& keys);
    QLabel* make_joiner(bool range);

    QList<QLabel*> m_descriptions;
    QList<QList<QLabel*>> m_caps;
};
