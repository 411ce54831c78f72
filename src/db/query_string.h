#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Query-string pieces for the table API. Values are percent-encoded byte for byte (UTF-8),
// leaving only the unreserved characters of RFC 3986 bare, so that a `+` in a timestamp
// reaches the server as %2B and not as a space.
namespace query_string {

// `keep` names further characters left bare (the separators of `select` and `order` lists).
QByteArray percent_encode(const QString& value, const QByteArray& keep = {});

// `in.("a","b")`: every element quoted (`\` and `"` escaped with a backslash) and encoded on
// its own; the brackets and the separating commas stay bare. An empty list gives `in.()`.
QByteArray in_list(const QStringList& values);

} // namespace query_string
