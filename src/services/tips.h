#pragma once

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

// The fixed catalogue of usage tips and the user's dismissals of them. Tip texts are program
// content in English, never translated; the ids are stored in the backend and must not change.
namespace tips {

struct Tip {
    QString id;
    QString category;
    QString title;
    QString body;

    bool operator==(const Tip&) const = default;
};

struct TipCategory {
    QString slug;
    QString heading;
};

// Display order.
extern const QList<TipCategory> TIP_CATEGORIES;
extern const QList<Tip> TIPS;

// Category slug and its tips, in the order of TIP_CATEGORIES (each present, possibly empty),
// then any other category in order of first appearance; tips keep catalogue order.
using TipsByCategory = QList<QPair<QString, QList<Tip>>>;
TipsByCategory tips_by_category(const QList<Tip>& catalogue = TIPS);

// The current user's dismissed tip ids; empty when the backend cannot be read.
QSet<QString> dismissed_tip_ids();

// Records the tip as dismissed; a failure is swallowed (the tip shows as new next time).
void dismiss_tip(const QString& tip_id);

} // namespace tips
