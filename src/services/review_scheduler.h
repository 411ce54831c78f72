#pragma once

#include <array>
#include <optional>

// When a learned item comes back for recall: the free spaced repetition scheduler, version 6,
// with its 21 default weights, counted in whole days (no same-day learning steps) and without
// random spread of intervals. Pure functions; the caller stores the state and the days.
namespace review_scheduler {

enum class Grade { Again = 1, Hard = 2, Good = 3, Easy = 4 };

inline constexpr double DEFAULT_RETENTION = 0.90;
inline constexpr double MIN_RETENTION = 0.70;
inline constexpr double MAX_RETENTION = 0.97;
inline constexpr int MAX_INTERVAL_DAYS = 36500;

// The chance of recall the intervals aim at, and what follows from it, worked out once.
struct Schedule {
    double retention = DEFAULT_RETENTION;
    // Days of interval per day of stability.
    double interval_factor = 1.0;
};

// A desired retention clamped to MIN_RETENTION–MAX_RETENTION (the default for a value that is
// not a number).
Schedule schedule_for(double desired_retention);

struct Memory {
    // Days after which the chance of recall has fallen to 90 %.
    double stability = 0.0;
    // From 1 (easy to keep) to 10.
    double difficulty = 0.0;

    bool operator==(const Memory&) const = default;
};

struct Outcome {
    Memory memory;
    // Whole days until the next review, 1 to MAX_INTERVAL_DAYS.
    int interval_days = 0;

    bool operator==(const Outcome&) const = default;
};

// The chance of recall `elapsed_days` after a review that left `stability`.
double retrievability(double elapsed_days, double stability);

// What each grade would give, Again first: `memory` is absent before the first review, and
// `elapsed_days` counts from the last review (0 for one the same day). The intervals rise with
// the grade by at least a day each, below the maximum.
std::array<Outcome, 4> preview(const std::optional<Memory>& memory, int elapsed_days,
                               const Schedule& schedule);
Outcome review(const std::optional<Memory>& memory, int elapsed_days, Grade grade,
               const Schedule& schedule);

// An item in review: its memory, its counts and the days (any fixed origin) of its last review
// and of the next one.
struct ItemState {
    Memory memory;
    int review_count = 0;
    // Reviews graded Again after the first.
    int lapse_count = 0;
    int last_review_day = 0;
    int interval_days = 0;

    int due_day() const { return last_review_day + interval_days; }
    bool operator==(const ItemState&) const = default;
};

// The state after a review graded on `day`; `state` is absent for an item not yet in review. A
// day before the last review counts as the same day.
ItemState apply(const std::optional<ItemState>& state, int day, Grade grade,
                const Schedule& schedule);
// Marking an item done is its first review, graded Good. (Marking it undone takes it out of
// review: the caller forgets its state.)
ItemState mark_done(int day, const Schedule& schedule);

} // namespace review_scheduler
