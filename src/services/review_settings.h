#pragma once

#include <nlohmann/json.hpp>

// The learner's review settings, kept in the preference file: the chance of recall the
// schedule aims at, and how many reviews a day may bring at most.
namespace review_settings {

// Member names in the preference file.
inline constexpr char RETENTION[] = "review_retention";
inline constexpr char DAILY_CAP[] = "review_daily_cap";

inline constexpr int MIN_DAILY_CAP = 1;
inline constexpr int MAX_DAILY_CAP = 9999;

struct ReviewSettings {
    double desired_retention;
    int daily_cap;

    bool operator==(const ReviewSettings&) const = default;
};

ReviewSettings defaults();

// The settings in a preference object: a member that is absent or not a number keeps its
// default, a number out of range is clamped (a cap to a whole number).
ReviewSettings from_preferences(const nlohmann::ordered_json& stored);

// From ~/.config/quillmark/settings.json.
ReviewSettings load();
// Both members, clamped, merged into the preference file; false when it could not be written.
bool save(const ReviewSettings& settings);

} // namespace review_settings
