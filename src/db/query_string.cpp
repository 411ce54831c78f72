/*
 * Turns values into query text: in_list escapes and quotes each element, then passes it through
 * percent_encode before joining.
 */
#include "db/query_string.h"

namespace query_string {

QByteArray percent_encode(const QString& value, const QByteArray& keep) {
    // QByteArray::toPercentEncoding keeps exactly the unreserved set: ALPHA DIGIT - . _ ~
    return value.toUtf8().toPercentEncoding(keep);
}

QByteArray in_list(const QStringList& values) {
    QByteArray out = "in.(";
    for (qsizetype i = 0; i < values.size(); ++i) {
        QString quoted = values[i];
        // Backslashes must be doubled first, or the ones added before quotes would be doubled too.
        quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
        if (i > 0)
            out += ',';
        out += percent_encode(QLatin1Char('"') + quoted + QLatin1Char('"'));
    }
    out += ')';
    return out;
}

} // namespace query_string
