/*
 * Holds the tip catalogue, groups tips by category for display and passes dismissals to the
 * repository. A tip is tied to its category only by the slug text. The two functions that reach
 * the repository catch standard exceptions, so their callers get an ordinary result even when the
 * backend fails.
 */
#include "services/tips.h"

#include "db/repository.h"

#include <algorithm>

namespace tips {

// Each tip's category is compared with these slugs, so a slug has to be changed here and in TIPS
// together. A tip left with the old slug would land in an extra group at the end, which has no
// heading in this list.
const QList<TipCategory> TIP_CATEGORIES = {
    {QStringLiteral("getting_started"), QStringLiteral("Getting Started")},
    {QStringLiteral("notifications"), QStringLiteral("Notifications & Reminders")},
    {QStringLiteral("sync_search"), QStringLiteral("Sync & Search")},
};

// Fields are given by position: id, category slug, title, body. The order of entries matters,
// because grouping keeps it within each category.
const QList<Tip> TIPS = {
    {QStringLiteral("build_roadmap"), QStringLiteral("getting_started"),
     QStringLiteral("Build your roadmap"),
     QStringLiteral("Create a topic, then add roadmap items in the order you want to learn them. "
                    "Reorder them anytime.")},
    {QStringLiteral("daily_time_budget"), QStringLiteral("getting_started"),
     QStringLiteral("Set a daily time budget"),
     QStringLiteral("Give each topic a minutes-per-day target so you can see how much you're "
                    "actually getting done.")},
    {QStringLiteral("track_progress"), QStringLiteral("getting_started"),
     QStringLiteral("Track your progress"),
     QStringLiteral("Mark items as read to fill in the topic's progress bar \u2014 it updates "
                    "automatically as you go.")},
    {QStringLiteral("comprehension_tasks"), QStringLiteral("getting_started"),
     QStringLiteral("Test yourself"),
     QStringLiteral("Some items include a quick comprehension task \u2014 answer it before marking "
                    "the item done to make sure it stuck.")},
    {QStringLiteral("repeat_until_ack"), QStringLiteral("notifications"),
     QStringLiteral("Reminders repeat until you respond"),
     QStringLiteral("A notification keeps firing until you open the item and mark it read \u2014 "
                    "it won't just fade away.")},
    {QStringLiteral("reminder_date_range"), QStringLiteral("notifications"),
     QStringLiteral("Limit reminders to a date range"),
     QStringLiteral("Set a start and an end date so reminders only fire while you're actively "
                    "working through a topic.")},
    {QStringLiteral("search_everywhere"), QStringLiteral("sync_search"),
     QStringLiteral("Find anything fast"),
     QStringLiteral("Press Ctrl+K (Cmd+K on macOS) to open Spotlight search and jump straight to "
                    "any topic or item.")},
    {QStringLiteral("sync_now"), QStringLiteral("sync_search"),
     QStringLiteral("Keep every device in sync"),
     QStringLiteral("Use Sync Now in Settings to push your latest progress across all your "
                    "devices.")},
    {QStringLiteral("export_progress"), QStringLiteral("sync_search"),
     QStringLiteral("Export your progress"),
     QStringLiteral("Grab a copy of your progress anytime from Settings.")},
};

TipsByCategory tips_by_category(const QList<Tip>& catalogue) {
    TipsByCategory groups;
    // Creating the groups before looking at any tip fixes their order and keeps categories that
    // turn out empty.
    for (const TipCategory& category : TIP_CATEGORIES)
        groups.append({category.slug, {}});
    for (const Tip& tip : catalogue) {
        auto group = std::find_if(groups.begin(), groups.end(), [&tip](const auto& entry) {
            return entry.first == tip.category;
        });
        // An unknown slug gets a group at the end, and later tips with the same slug find it
        // there. The iterator is taken from insert because growing the list can invalidate the old
        // one.
        if (group == groups.end())
            group = groups.insert(groups.end(), {tip.category, {}});
        group->second.append(tip);
    }
    return groups;
}

// A failed read returns the same empty set as a user who has dismissed nothing; the caller cannot
// tell them apart.
QSet<QString> dismissed_tip_ids() {
    try {
        return repository::get_dismissed_tip_ids();
    } catch (const std::exception&) {
        // Every tip then shows as new; nothing to tell the user.
        return {};
    }
}

// Returns nothing, so a caller that needs to know whether the dismissal was stored has to read the
// ids again.
void dismiss_tip(const QString& tip_id) {
    try {
        repository::dismiss_tip(tip_id);
    } catch (const std::exception&) {
        // The interface goes on as if dismissed; the tip shows as new again next time.
    }
}

} // namespace tips
