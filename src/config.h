#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace config {

inline constexpr char APP_VERSION[] = "1.0.0";

// Loads the first usable .env found in `start_dir` or one of its parents into the environment,
// without overriding variables already set. A file is usable only when it is a regular file
// owned by this user (or root) and writable by nobody else: anyone who can plant a .env in a
// parent folder (/tmp) would otherwise choose the backend and the AI gateway. Files that are
// not are skipped (logged once, by path) and the walk goes on. Returns the file used, or an
// empty text.
QString load_dotenv(const QString& start_dir);

// The NAME=value entries of a .env text in file order, quotes taken off; blank lines, comments
// and lines without a valid name are skipped.
QList<std::pair<QString, QString>> parse_dotenv(const QByteArray& content);

// Settings that decide where code comes from and who may sign it: taken from the process
// environment (or the build) only, never from a .env.
inline constexpr const char* ENVIRONMENT_ONLY[] = {"QUILLMARK_UPDATE_PUBKEYS",
                                                   "QUILLMARK_WEBSITE_URL"};

// Whether an address may receive keys or deliver packages: https, or http to this machine.
bool https_or_loopback(const QString& address);

// SUPABASE_URL and SUPABASE_KEY, read once (after loading .env from the working directory)
// when first needed; empty when unset.
QString supabase_url();
QString supabase_key();

} // namespace config
