#include "services/review_scheduler.h"

#include <algorithm>
#include <cmath>

namespace review_scheduler {

namespace {

// The published default weights of version 6, w0 … w20.
constexpr std::array<double, 21> W = {0.212,  1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194,
                                      0.001,  1.8722, 0.1666, 0.796,  1.4835, 0.0614, 0.2629,
                                      1.6483, 0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542};

constexpr double MIN_STABILITY = 0.001;
constexpr double MAX_STABILITY = 36500.0;
constexpr double MIN_DIFFICULTY = 1.0;
constexpr double MAX_DIFFICULTY = 10.0;

// The forgetting curve R(t, S) = (1 + factor() · t / S)^DECAY, scaled so that R(S, S) = 0.9.
// The computed constants are made on first use: a schedule made while another file's globals
// are being initialised would otherwise see them still zero.
constexpr double DECAY = -W[20];

double factor() {
    static const double value = std::pow(0.9, 1.0 / DECAY) - 1.0;
    return value;
}

double exp_w8() {
    static const double value = std::exp(W[8]);
    return value;
}

double initial_difficulty(int grade) {
    return W[4] - std::exp((grade - 1) * W[5]) + 1.0;
}

// Difficulty drifts back towards that of a first Easy, which lies below the clamp on purpose.
double easy_difficulty() {
    static const double value = initial_difficulty(int(Grade::Easy));
    return value;
}

double next_difficulty(double difficulty, int grade) {
    const double change = -W[6] * (grade - 3) * (10.0 - difficulty) / 9.0;
    const double reverted = W[7] * easy_difficulty() + (1.0 - W[7]) * (difficulty + change);
    return std::clamp(reverted, MIN_DIFFICULTY, MAX_DIFFICULTY);
}

int interval_for(double stability, const Schedule& schedule) {
    const double days = std::round(stability * schedule.interval_factor);
    return int(std::clamp(days, 1.0, double(MAX_INTERVAL_DAYS)));
}

} // namespace

Schedule schedule_for(double desired_retention) {
    const double retention = std::isnan(desired_retention)
                                 ? DEFAULT_RETENTION
                                 : std::clamp(desired_retention, MIN_RETENTION, MAX_RETENTION);
    return {retention, (std::pow(retention, 1.0 / DECAY) - 1.0) / factor()};
}

double retrievability(double elapsed_days, double stability) {
    return std::pow(1.0 + factor() * elapsed_days / stability, DECAY);
}

std::array<Outcome, 4> preview(const std::optional<Memory>& memory, int elapsed_days,
                               const Schedule& schedule) {
    std::array<Outcome, 4> outcomes;
    if (!memory) {
        for (int grade = 1; grade <= 4; ++grade)
            outcomes[grade - 1].memory = {
                std::max(W[grade - 1], 0.1),
                std::clamp(initial_difficulty(grade), MIN_DIFFICULTY, MAX_DIFFICULTY)};
    } else {
        const double s = memory->stability;
        const double d = memory->difficulty;
        const double r = retrievability(std::max(elapsed_days, 0), s);
        // Recall multiplies stability; the harder the item, the higher the stability and the
        // surer the recall, the less.
        const double growth =
            exp_w8() * (11.0 - d) * std::pow(s, -W[9]) * (std::exp((1.0 - r) * W[10]) - 1.0);
        const auto recalled = [&](double weight) {
            return std::clamp(s * (1.0 + growth * weight), MIN_STABILITY, MAX_STABILITY);
        };
        // Forgetting starts over from a stability that never exceeds the one before.
        const double forgotten =
            std::clamp(W[11] * std::pow(d, -W[12]) * (std::pow(s + 1.0, W[13]) - 1.0) *
                           std::exp((1.0 - r) * W[14]),
                       MIN_STABILITY, MAX_STABILITY);
        outcomes[0].memory = {std::min(std::max(s, MIN_STABILITY), forgotten),
                              next_difficulty(d, 1)};
        outcomes[1].memory = {recalled(W[15]), next_difficulty(d, 2)};
        outcomes[2].memory = {recalled(1.0), next_difficulty(d, 3)};
        outcomes[3].memory = {recalled(W[16]), next_difficulty(d, 4)};
    }
    std::array<int, 4> days;
    for (size_t i = 0; i < days.size(); ++i)
        days[i] = interval_for(outcomes[i].memory.stability, schedule);
    days[0] = std::min(days[0], days[1]);
    days[1] = std::max(days[1], days[0] + 1);
    days[2] = std::max(days[2], days[1] + 1);
    days[3] = std::max(days[3], days[2] + 1);
    // Spreading the grades apart never pushes an interval past the maximum.
    for (size_t i = 0; i < days.size(); ++i)
        outcomes[i].interval_days = std::min(days[i], MAX_INTERVAL_DAYS);
    return outcomes;
}

Outcome review(const std::optional<Memory>& memory, int elapsed_days, Grade grade,
               const Schedule& schedule) {
    return preview(memory, elapsed_days, schedule)[size_t(grade) - 1];
}

ItemState apply(const std::optional<ItemState>& state, int day, Grade grade,
                const Schedule& schedule) {
    if (!state) {
        const Outcome first = review(std::nullopt, 0, grade, schedule);
        return {first.memory, 1, 0, day, first.interval_days};
    }
    const int elapsed = std::max(day - state->last_review_day, 0);
    const Outcome next = review(state->memory, elapsed, grade, schedule);
    return {next.memory, state->review_count + 1,
            state->lapse_count + (grade == Grade::Again ? 1 : 0), day, next.interval_days};
}

ItemState mark_done(int day, const Schedule& schedule) {
    return apply(std::nullopt, day, Grade::Good, schedule);
}

} // namespace review_scheduler
