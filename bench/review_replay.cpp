// Replays review histories through the review scheduler, and times it.
//
//   review_replay [--retention R] [FILE]   reads "item,day,grade" lines (FILE or standard input;
//                                          days in order per item, grades 1-4) and prints
//                                          "item,day,grade,stability,difficulty,interval_days"
//   review_replay --time [--runs N]        median times of the scheduler over 1,000,000 reviews
//                                          and of the due queue over 10,000 items in review
#include "services/review_queue.h"
#include "services/review_scheduler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

using namespace review_scheduler;

namespace {

// Spread over TIMED_ITEMS, this makes 100 reviews per item.
constexpr int TIMED_REVIEWS = 1000000;
constexpr int TIMED_ITEMS = 10000;
constexpr int QUEUE_BUILDS = 200;

// Whole text as a number, nothing left over.
template <typename Number, typename Parse>
bool parse_number(const std::string& text, Number& value, Parse parse) {
    // The parser reports how many characters it consumed. "12abc" parses as 12 with 2 of 5 used
    // and is refused; empty text or a number out of range throws and is refused too. After a
    // refusal value may already have changed, so callers must not use it.
    std::size_t used = 0;
    try {
        value = parse(text, &used);
    } catch (const std::exception&) {
        return false;
    }
    return used == text.size();
}

bool parse_int(const std::string& text, int& value) {
    return parse_number(text, value,
                        [](const std::string& t, std::size_t* used) { return std::stoi(t, used); });
}

bool parse_double(const std::string& text, double& value) {
    return parse_number(text, value,
                        [](const std::string& t, std::size_t* used) { return std::stod(t, used); });
}

// Returns the exit status. It stops with 1 at the first bad line, when the rows for earlier lines
// have already been printed.
int replay(std::istream& in, const Schedule& schedule) {
    // Latest state per item, so lines of different items may be mixed as long as each item's own
    // days do not go back.
    std::unordered_map<std::string, ItemState> items;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // getline removes only the line feed, so text with Windows line ends would keep a carriage
        // return in the grade and fail to parse.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Skipped lines still advance number, so an error message gives the position in the input
        // itself.
        if (line.empty() || line.front() == '#' || line == "item,day,grade")
            continue;
        std::istringstream fields(line);
        std::string item, day_text, grade_text, rest;
        int day = 0;
        int grade = 0;
        // The tests run left to right, and the numbers are parsed only once all three fields
        // exist. The fourth getline catches surplus text: "a,1,3,x" is refused.
        if (!std::getline(fields, item, ',') || !std::getline(fields, day_text, ',') ||
            !std::getline(fields, grade_text, ',') || std::getline(fields, rest) ||
            !parse_int(day_text, day) || !parse_int(grade_text, grade) || grade < 1 || grade > 4) {
            std::fprintf(stderr, "line %d: expected item,day,grade with a grade from 1 to 4\n",
                         number);
            return 1;
        }
        const auto found = items.find(item);
        // Only an earlier day is an error; two reviews of an item on the same day are accepted.
        if (found != items.end() && day < found->second.last_review_day) {
            std::fprintf(stderr, "line %d: day %d comes before the item's review on day %d\n",
                         number, day, found->second.last_review_day);
            return 1;
        }
        // An item not seen before has no state, which is how apply() is told of a first review.
        const std::optional<ItemState> before =
            found == items.end() ? std::nullopt : std::optional(found->second);
        const ItemState after = apply(before, day, Grade(grade), schedule);
        items[item] = after;
        std::printf("%s,%d,%d,%.4f,%.4f,%d\n", item.c_str(), day, grade, after.memory.stability,
                    after.memory.difficulty, after.interval_days);
    }
    return 0;
}

// Sorts a copy and takes the middle: index 3 of 7 runs, the upper middle for an even count. It
// needs at least one value, which the check of --runs ensures.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reviews of 10,000 items, 100 each, on a day from a fifth to twice the interval after the
// last, graded as learners grade: the draws are made before the clock starts.
double time_reviews(std::mt19937& random, const Schedule& schedule, long long& checksum) {
    // The weights add up to 100 and yield 0 to 3; adding 1 below turns that into grades 1 to 4, so
    // grade 3 comes up in about 55% of the draws.
    std::discrete_distribution<int> grades({15, 15, 55, 15});
    std::uniform_real_distribution<double> lateness(0.2, 2.0);
    std::vector<int> drawn_grades(TIMED_REVIEWS);
    std::vector<double> drawn_lateness(TIMED_REVIEWS);
    for (int i = 0; i < TIMED_REVIEWS; ++i) {
        drawn_grades[size_t(i)] = grades(random) + 1;
        drawn_lateness[size_t(i)] = lateness(random);
    }
    // All start empty, so the first 10,000 rounds of the timed loop are first reviews on day 0.
    std::vector<std::optional<ItemState>> states(TIMED_ITEMS);

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < TIMED_REVIEWS; ++i) {
        // Items take turns: item 0 is reviewed in rounds 0, 10,000, 20,000 and so on. The
        // reference writes the new state back for the item's next turn.
        std::optional<ItemState>& state = states[size_t(i % TIMED_ITEMS)];
        // The cast drops the fraction: an interval of 10 days with a factor of 0.25 gives 2 days,
        // and 1 day with 0.5 gives a review on the same day.
        const int day =
            state ? state->last_review_day + int(state->interval_days * drawn_lateness[size_t(i)])
                  : 0;
        state = apply(state, day, Grade(drawn_grades[size_t(i)]), schedule);
        // The sum is printed at the end of time_all(), so the results are used and the timed work
        // cannot be optimised away.
        checksum += state->interval_days;
    }
    return seconds_since(start);
}

// One queue build over 10,000 items, about half of them due, averaged over QUEUE_BUILDS builds.
double time_queue(std::mt19937& random, long long& checksum) {
    const int today = 1000;
    // Both ends are included: days 635 to 1365, of which 366 out of 731 are not after today.
    std::uniform_int_distribution<int> due_day(today - 365, today + 365);
    std::vector<review_queue::DueItem> items(TIMED_ITEMS);
    for (size_t i = 0; i < items.size(); ++i)
        items[i] = {std::int64_t(i) * 7 + 1, due_day(random)};
    // The ids were assigned in rising order; shuffling before the clock starts keeps the queue
    // from being built on sorted input.
    std::shuffle(items.begin(), items.end(), random);

    const auto start = std::chrono::steady_clock::now();
    for (int build = 0; build < QUEUE_BUILDS; ++build) {
        const review_queue::Queue queue =
            review_queue::build(items, today, review_queue::DEFAULT_DAILY_CAP);
        // front() needs at least one id in the queue, which the many due items drawn above
        // provide.
        checksum += queue.item_ids.front() + queue.waiting;
    }
    return seconds_since(start) / QUEUE_BUILDS;
}

int time_all(int runs) {
    // A fixed seed makes the draws repeat from one start to the next with the same standard
    // library. The generator is carried through all runs, so each run within a start gets
    // different draws.
    std::mt19937 random(20260314);
    const Schedule schedule = schedule_for(DEFAULT_RETENTION);
    long long checksum = 0;
    std::vector<double> review_ns;
    std::vector<double> queue_ms;
    for (int run = 0; run < runs; ++run) {
        // Total seconds become nanoseconds per review: 0.2 s for 1,000,000 reviews is 200 ns.
        // time_queue() already returns the time of one build, so the next line only converts to
        // milliseconds.
        review_ns.push_back(time_reviews(random, schedule, checksum) * 1e9 / TIMED_REVIEWS);
        queue_ms.push_back(time_queue(random, checksum) * 1e3);
    }
    std::printf("scheduler: %d reviews, median of %d runs: %.1f ns per review (target <= 1000)\n",
                TIMED_REVIEWS, runs, median(review_ns));
    std::printf("due queue: %d items, cap %d, median of %d runs: %.3f ms per build "
                "(target <= 5)\n",
                TIMED_ITEMS, review_queue::DEFAULT_DAILY_CAP, runs, median(queue_ms));
    std::printf("(checksum %lld)\n", checksum);
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: review_replay [--retention R] [FILE]\n"
                         "       review_replay --time [--runs N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    double retention = DEFAULT_RETENTION;
    int runs = 7;
    bool timing = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option whose value is missing or malformed fails its own test and, as it starts with
        // a dash, cannot pass as a path either, so it ends in usage(). The same happens to a
        // second path. A lone "-" counts as a path and means standard input.
        if (arg == "--time") {
            timing = true;
        } else if (arg == "--runs" && i + 1 < argc && parse_int(argv[i + 1], runs) && runs > 0) {
            ++i;
        } else if (arg == "--retention" && i + 1 < argc && parse_double(argv[i + 1], retention)) {
            ++i;
        } else if (path.empty() && (arg == "-" || arg.front() != '-')) {
            path = arg;
        } else {
            return usage();
        }
    }
    // Timing wins over replaying: a path or retention given with --time has no effect, because
    // time_all() uses the default retention.
    if (timing)
        return time_all(runs);
    const Schedule schedule = schedule_for(retention);
    if (path.empty() || path == "-")
        return replay(std::cin, schedule);
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    return replay(file, schedule);
}
