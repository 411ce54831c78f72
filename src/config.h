#pragma once

#include <QString>

namespace config {

inline constexpr char APP_VERSION[] = "1.0.0";

// Loads the first .env found in `start_dir` or one of its parents into the environment,
// without overriding variables already set. Returns the file used, or an empty text.
QString load_dotenv(const QString& start_dir);

// SUPABASE_URL and SUPABASE_KEY, read once (after loading .env from the working directory)
// when first needed; empty when unset.
QString supabase_url();
QString supabase_key();

} // namespace config
