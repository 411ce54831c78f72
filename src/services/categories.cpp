/*
 * Holds the fixed category list and the suggested topics for each category, with two lookups by
 * slug. The slug joins the two tables: each one in CATEGORIES is also a key in SUGGESTED_TOPICS,
 * so a new category needs an entry in both. Both tables are constants built at start-up, so
 * initialisers of static objects in other source files must not rely on them.
 */
#include "services/categories.h"

namespace categories {

const QList<Category> CATEGORIES = {
    {QStringLiteral("general"), QStringLiteral("General")},
    {QStringLiteral("computer_science"), QStringLiteral("Computer Science")},
    {QStringLiteral("mathematics"), QStringLiteral("Mathematics")},
    {QStringLiteral("business_finance"), QStringLiteral("Business & Finance")},
    {QStringLiteral("languages"), QStringLiteral("Languages")},
    {QStringLiteral("science"), QStringLiteral("Science")},
    {QStringLiteral("arts_design"), QStringLiteral("Arts & Design")},
    {QStringLiteral("health_fitness"), QStringLiteral("Health & Fitness")},
    {QStringLiteral("personal_development"), QStringLiteral("Personal Development")},
};

// A QMap sorts by key, so display order has to come from CATEGORIES; within one entry the topics
// keep the order written here.
const QMap<QString, QStringList> SUGGESTED_TOPICS = {
    {QStringLiteral("general"),
     {"Study Skills", "Note-taking Systems", "Speed Reading", "Memory Techniques",
      "Learning How to Learn", "General Knowledge"}},
    {QStringLiteral("computer_science"),
     {"Data Structures and Algorithms", "Web Development", "Mobile App Development",
      "Machine Learning", "Databases & SQL", "Operating Systems", "System Design",
      "Cybersecurity Basics"}},
    {QStringLiteral("mathematics"),
     {"Calculus", "Linear Algebra", "Statistics & Probability", "Discrete Mathematics", "Geometry",
      "Number Theory"}},
    {QStringLiteral("business_finance"),
     {"Personal Finance", "Investing & the Stock Market", "Marketing Fundamentals",
      "Entrepreneurship", "Accounting Basics", "Project Management"}},
    {QStringLiteral("languages"),
     {"Spanish", "French", "Japanese", "Mandarin Chinese", "German", "English Grammar & Writing"}},
    {QStringLiteral("science"),
     {"Physics", "Chemistry", "Biology", "Astronomy", "Environmental Science", "Psychology"}},
    {QStringLiteral("arts_design"),
     {"Drawing Fundamentals", "Graphic Design", "Photography", "Music Theory", "UI/UX Design",
      "Creative Writing"}},
    {QStringLiteral("health_fitness"),
     {"Strength Training", "Nutrition Basics", "Yoga & Flexibility", "Running",
      "Mindfulness & Mental Health", "Sleep Science"}},
    {QStringLiteral("personal_development"),
     {"Public Speaking", "Time Management", "Productivity Systems", "Critical Thinking",
      "Leadership Skills", "Habit Building"}},
};

// Compares slugs exactly, including case. "arts_design" gives "Arts & Design", while "cooking"
// matches no entry and comes back unchanged, so a caller still has something to show.
QString category_label(const std::optional<QString>& slug) {
    if (!slug || slug->isEmpty())
        return {};
    for (const Category& category : CATEGORIES)
        if (category.slug == *slug)
            return category.label;
    return *slug;
}

// value() returns an empty list for an unknown slug, so the result is the same as for an absent
// one and callers need no separate check.
QStringList suggested_topics_for(const std::optional<QString>& slug) {
    if (!slug || slug->isEmpty())
        return {};
    return SUGGESTED_TOPICS.value(*slug);
}

} // namespace categories
