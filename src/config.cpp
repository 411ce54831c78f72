#include "config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <mutex>

namespace config {
namespace {

struct Settings {
    QString url;
    QString key;
};

// Removes one pair of matching outer quotes; double-quoted values understand \n, \" and \\.
QString unquote(const QString& raw) {
    if (raw.size() >= 2 && raw.front() == raw.back() &&
        (raw.front() == '"' || raw.front() == '\'')) {
        const QString inner = raw.mid(1, raw.size() - 2);
        if (raw.front() == '\'')
            return inner;
        QString out;
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner[i] == '\\' && i + 1 < inner.size()) {
                const QChar next = inner[++i];
                out += next == 'n' ? QChar('\n') : next;
            } else {
                out += inner[i];
            }
        }
        return out;
    }
    // An unquoted value ends at an inline comment.
    const qsizetype hash = raw.indexOf(QLatin1String(" #"));
    return (hash >= 0 ? raw.left(hash) : raw).trimmed();
}

bool valid_name(const QString& name) {
    if (name.isEmpty() || name.front().isDigit())
        return false;
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() || c == '_') || c.unicode() > 127)
            return false;
    return true;
}

void apply_dotenv(const QByteArray& content) {
    for (const QByteArray& raw_line : content.split('\n')) {
        QString line = QString::fromUtf8(raw_line).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith(QLatin1String("export ")))
            line = line.mid(7).trimmed();
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QString name = line.left(eq).trimmed();
        if (!valid_name(name))
            continue;
        const QByteArray name_bytes = name.toLatin1();
        if (std::getenv(name_bytes.constData()) != nullptr)
            continue;
        const QByteArray value = unquote(line.mid(eq + 1).trimmed()).toUtf8();
        ::setenv(name_bytes.constData(), value.constData(), 0);
    }
}

const Settings& settings() {
    static Settings loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        load_dotenv(QDir::currentPath());
        loaded.url = qEnvironmentVariable("SUPABASE_URL");
        loaded.key = qEnvironmentVariable("SUPABASE_KEY");
    });
    return loaded;
}

} // namespace

QString load_dotenv(const QString& start_dir) {
    QDir dir(start_dir);
    while (true) {
        const QString candidate = dir.filePath(QStringLiteral(".env"));
        if (QFileInfo(candidate).isFile()) {
            QFile file(candidate);
            if (file.open(QIODevice::ReadOnly))
                apply_dotenv(file.readAll());
            return candidate;
        }
        if (!dir.cdUp())
            return {};
    }
}

QString supabase_url() {
    return settings().url;
}

QString supabase_key() {
    return settings().key;
}

} // namespace config
