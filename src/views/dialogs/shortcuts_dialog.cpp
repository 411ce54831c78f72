/*
 * Lays the entries out in a two-column grid, the key caps on the left and the wrapped description
 * on the right, with a Close button below. The constructor builds it all in one pass; colours and
 * translated texts are set by callbacks tied to each label. Both result lists grow by one element
 * per entry, so index i in either of them belongs to entry i.
 */
#include "views/dialogs/shortcuts_dialog.h"

#include "strings.h"
#include "views/components.h"
#include "views/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

ShortcutsDialog::ShortcutsDialog(const QList<Entry>& entries, QWidget* parent)
    : CardDialog(QStringLiteral("ShortcutsCard"), DIALOG_WIDTH, parent) {
    set_title_key(strings::SHORTCUT_SHEET_TITLE);
    QVBoxLayout* content = add_content_column();
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    // The description column takes the spare width; the caps keep the width they need.
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const Entry& entry : entries) {
        auto* keys = new QHBoxLayout;
        keys->setSpacing(6);
        QList<QLabel*> caps;
        // A joiner goes in front of every cap but the first: two keys of a range give cap,
        // ellipsis, cap, and three alternatives give two slashes.
        for (const QKeySequence& sequence : entry.keys) {
            if (!caps.isEmpty())
                keys->addWidget(make_joiner(entry.range));
            caps << make_cap(sequence);
            keys->addWidget(caps.last());
        }
        // Keeps the caps at the left edge when another row makes the column wider.
        keys->addStretch(1);
        m_caps << caps;
        grid->addLayout(keys, row, 0);

        auto* description = new QLabel(this);
        description->setWordWrap(true);
        translate(description, entry.description, &QLabel::setText);
        themed(description, [description](const Colors& c) {
            description->setStyleSheet(
                QStringLiteral("QLabel { color: %1; background: transparent; font-size: %2px; }")
                    .arg(c["on_surface"])
                    .arg(theme::TS_BODY_MEDIUM));
        });
        m_descriptions << description;
        // The row moves on only here, after the caps and the description have both been placed in
        // it.
        grid->addWidget(description, row++, 1);
    }
    content->addLayout(grid);
    content->addSpacing(12);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new Md3TextButton(QString(), this);
    close->setObjectName(QStringLiteral("ShortcutsClose"));
    translate(close, strings::DIALOG_BTN_CLOSE, &QPushButton::setText);
    // Escape ends a QDialog through reject as well, so both ways of closing give the same result.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    content->addLayout(buttons);
    close->setFocus();
}

QLabel* ShortcutsDialog::make_cap(const QKeySequence& keys) {
    // Qt names the modifier keys in the current language.
    auto* cap = new QLabel(keys.toString(QKeySequence::NativeText), this);
    cap->setObjectName(QStringLiteral("KeyCap"));
    // A key sequence reads left to right whatever the language.
    cap->setLayoutDirection(Qt::LeftToRight);
    // The call with three strings fills %1 to %3 at once; the number then takes %4, the lowest
    // placeholder left.
    themed(cap, [cap](const Colors& c) {
        cap->setStyleSheet(
            QStringLiteral("QLabel#KeyCap { color: %1; background: %2;"
                           " border: 1px solid %3; border-radius: 6px;"
                           " padding: 2px 8px; font-size: %4px;"
                           " font-weight: 600; }")
                .arg(c["on_surface"], c["surface_container_highest"], c["outline_variant"])
                .arg(theme::TS_BODY_SMALL));
    });
    return cap;
}

QLabel* ShortcutsDialog::make_joiner(bool range) {
    auto* joiner = new QLabel(range ? QStringLiteral("\u2026") : QStringLiteral("/"), this);
    themed(joiner, [joiner](const Colors& c) {
        joiner->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                                  .arg(c["on_surface_variant"]));
    });
    return joiner;
}
