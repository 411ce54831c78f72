#pragma once

#include <QString>

class QLabel;

// Whether `label` lays out `text` as plain text: a twin beside it, styled alike but told the
// text is plain, takes the same room. A label that reads tags as markup drops them (narrower)
// and runs the lines of a note together (shorter).
bool lays_out_as_plain_text(QLabel& label, const QString& text);
