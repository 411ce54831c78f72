/*
 * Reads and writes the review settings as two members of the preference file. Values are brought
 * into range both when read and when saved, so callers of load get usable numbers even from a file
 * edited by hand.
 */
#include "services/review_settings.h"

#include "services/preferences.h"
#include "services/review_queue.h"
#include "services/review_scheduler.h"

#include <algorithm>
#include <cmath>

namespace review_settings {

namespace {

int clamped_cap(double cap) {
    // Handled first, as NaN would pass through the clamp and has no defined conversion to int.
    if (std::isnan(cap))
        return review_queue::DEFAULT_DAILY_CAP;
    // Clamped while still a double, as a large stored number may not fit an int; 0.4 rounds to 0
    // and becomes 1.
    return int(std::clamp(std::round(cap), double(MIN_DAILY_CAP), double(MAX_DAILY_CAP)));
}

ReviewSettings clamped(const ReviewSettings& settings) {
    return {review_scheduler::schedule_for(settings.desired_retention).retention,
            clamped_cap(settings.daily_cap)};
}

} // namespace

ReviewSettings defaults() {
    return {review_scheduler::DEFAULT_RETENTION, review_queue::DEFAULT_DAILY_CAP};
}

ReviewSettings from_preferences(const nlohmann::ordered_json& stored) {
    ReviewSettings settings = defaults();
    if (!stored.is_object())
        return settings;
    if (const auto it = stored.find(RETENTION); it != stored.end() && it->is_number())
        settings.desired_retention = review_scheduler::schedule_for(it->get<double>()).retention;
    if (const auto it = stored.find(DAILY_CAP); it != stored.end() && it->is_number())
        settings.daily_cap = clamped_cap(it->get<double>());
    return settings;
}

ReviewSettings load() {
    return from_preferences(preferences::read());
}

bool save(const ReviewSettings& settings) {
    const ReviewSettings kept = clamped(settings);
    return preferences::merge_write(
        {{RETENTION, kept.desired_retention}, {DAILY_CAP, kept.daily_cap}});
}

} // namespace review_settings
