#pragma once

#include "db/seed.h"

namespace seeds {

// The starter topic every account gets: 19 items in orders 1 to 19, each with a body and a
// comprehension task.
extern const seed::SeedTopic DSA_SEED;

} // namespace seeds
