#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace categories {

struct Category {
    QString slug;
    QString label;
};

// The category picker's order. Labels are fixed English texts, never translated.
extern const QList<Category> CATEGORIES;
extern const QMap<QString, QStringList> SUGGESTED_TOPICS;

// Empty for an absent or empty slug; the slug itself when it is unknown.
QString category_label(const std::optional<QString>& slug);
QStringList suggested_topics_for(const std::optional<QString>& slug);

} // namespace categories
