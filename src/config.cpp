/*
 * Turns a .env file into environment variables and answers the backend's address and key from that
 * environment. The first request for either value starts a walk from the working directory towards
 * the root; the first file whose type, owner and permissions pass is parsed, applied and ends the
 * walk. Both values then stay as read, so later changes to the environment do not reach them. The
 * address check shares no state with the loading.
 */
#include "config.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace config {
namespace {

Q_LOGGING_CATEGORY(LOG, "quillmark.config")

struct Settings {
    QString url;
    QString key;
};

// Removes one pair of matching outer quotes; double-quoted values understand \n, \" and \\.
QString unquote(const QString& raw) {
    // The length check keeps a lone quote character from counting as its own pair.
    if (raw.size() >= 2 && raw.front() == raw.back() &&
        (raw.front() == '"' || raw.front() == '\'')) {
        const QString inner = raw.mid(1, raw.size() - 2);
        if (raw.front() == '\'')
            return inner;
        QString out;
        for (qsizetype i = 0; i < inner.size(); ++i) {
            // A backslash before n gives a line break; before anything else it drops out and the
            // next character stays, so \t gives t. A backslash at the very end is kept.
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
    // The space before the hash is required: abc #x gives abc, while abc#x stays whole.
    return (hash >= 0 ? raw.left(hash) : raw).trimmed();
}

bool valid_name(const QString& name) {
    if (name.isEmpty() || name.front().isDigit())
        return false;
    // isLetterOrNumber also accepts letters outside ASCII; the limit of 127 shuts them out, which
    // keeps the toLatin1 conversion in apply_dotenv lossless.
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() || c == '_') || c.unicode() > 127)
            return false;
    return true;
}

void apply_dotenv(const QByteArray& content) {
    for (const auto& entry : parse_dotenv(content)) {
        const QString& name = entry.first;
        if (std::any_of(std::begin(ENVIRONMENT_ONLY), std::end(ENVIRONMENT_ONLY),
                        [&](const char* only) { return name == QLatin1String(only); })) {
            qCWarning(LOG, "%s is taken from the environment only; the .env entry is ignored",
                      qUtf8Printable(name));
            continue;
        }
        const QByteArray name_bytes = name.toLatin1();
        // An existing variable wins even when it is empty. So the first of two entries with the
        // same name counts: the second finds it set.
        if (std::getenv(name_bytes.constData()) != nullptr)
            continue;
        ::setenv(name_bytes.constData(), entry.second.toUtf8().constData(), 0);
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

void skip_once(const QString& path, const char* reason) {
    static std::mutex mutex;
    static QSet<QString> logged;
    std::lock_guard lock(mutex);
    if (!logged.contains(path)) {
        logged.insert(path);
        qCWarning(LOG, "ignoring %s: %s", qUtf8Printable(path), reason);
    }
}

enum class Candidate { Absent, Skipped, Used };

// Checked on the open file itself, so the file read is the file judged.
Candidate read_if_trusted(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from hanging on a FIFO that nobody writes to, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; the type check below then turns both away.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? Candidate::Absent : Candidate::Skipped;
    struct stat info {};
    Candidate result = Candidate::Skipped;
    if (::fstat(fd, &info) != 0)
        skip_once(path, "cannot be examined");
    else if (S_ISDIR(info.st_mode))
        result = Candidate::Absent;
    else if (!S_ISREG(info.st_mode))
        skip_once(path, "not a regular file");
    else if (info.st_uid != ::geteuid() && info.st_uid != 0)
        skip_once(path, "owned by another user");
    else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        skip_once(path, "writable by group or others");
    else
        result = Candidate::Used;
    if (result == Candidate::Used) {
        QFile file;
        // A QFile opened on a descriptor does not take it over by default, so it is closed by hand
        // after this block.
        if (file.open(fd, QIODevice::ReadOnly))
            apply_dotenv(file.readAll());
    }
    ::close(fd);
    return result;
}

} // namespace

QList<std::pair<QString, QString>> parse_dotenv(const QByteArray& content) {
    QList<std::pair<QString, QString>> entries;
    for (const QByteArray& raw_line : content.split('\n')) {
        // Trimming also takes off the carriage return of Windows line ends.
        QString line = QString::fromUtf8(raw_line).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith(QLatin1String("export ")))
            line = line.mid(7).trimmed();
        // The first equals sign splits the line: A=b=c gives A and b=c. A line without one, or
        // starting with one, has no name.
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QString name = line.left(eq).trimmed();
        if (valid_name(name))
            entries.append({name, unquote(line.mid(eq + 1).trimmed())});
    }
    return entries;
}

QString load_dotenv(const QString& start_dir) {
    QDir dir(start_dir);
    while (true) {
        const QString candidate = dir.filePath(QStringLiteral(".env"));
        if (read_if_trusted(candidate) == Candidate::Used)
            return candidate;
        if (!dir.cdUp())
            return {};
    }
}

bool https_or_loopback(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    static const QRegularExpression loopback_v4(QStringLiteral(R"(^127(\.\d{1,3}){3}$)"));
    // QUrl gives an IPv6 host without its square brackets, hence the bare ::1 below.
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || host == QLatin1String("::1") ||
           loopback_v4.match(host).hasMatch();
}

QString supabase_url() {
    return settings().url;
}

QString supabase_key() {
    return settings().key;
}

} // namespace config
