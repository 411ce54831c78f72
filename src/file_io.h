#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace file_io {

// Writes `data` to a temporary file beside `path`, created with `mode` from its first byte,
// flushes it to disk and renames it over `path`, so a crash never leaves half a file.
// Returns false (and leaves any old file untouched) on failure.
bool write_file_atomically(const QString& path, const QByteArray& data, mode_t mode = 0644);

} // namespace file_io
