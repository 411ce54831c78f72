/*
 * Compares a label's room with that of a plain-text twin, which must copy the settings that affect
 * size.
 */
#include "support/label_probes.h"

#include <QLabel>

bool lays_out_as_plain_text(QLabel& label, const QString& text) {
    constexpr int WRAP_WIDTH = 1200;
    label.ensurePolished();
    QLabel twin(label.parentWidget());
    twin.setObjectName(label.objectName());
    twin.setFont(label.font());
    twin.setTextFormat(Qt::PlainText);
    twin.setWordWrap(label.wordWrap());
    twin.setMargin(label.margin());
    twin.setIndent(label.indent());
    twin.setContentsMargins(label.contentsMargins());
    twin.setText(text);
    twin.ensurePolished();
    // A wrapping label's height depends on its width, so both are measured at one fixed width.
    if (label.wordWrap())
        return label.heightForWidth(WRAP_WIDTH) == twin.heightForWidth(WRAP_WIDTH) &&
               label.sizeHint().width() == twin.sizeHint().width();
    return label.sizeHint() == twin.sizeHint();
}
