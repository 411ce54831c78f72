/*
 * Lets tests observe how the theme is read: one class counts how often a file is opened, using
 * inotify, and the other plays the desktop's settings portal on the session bus.
 */
#include "support/theme_probes.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>

namespace {

const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString APPEARANCE = QStringLiteral("org.freedesktop.appearance");
const QString COLOR_SCHEME = QStringLiteral("color-scheme");

} // namespace

FileOpenCounter::FileOpenCounter(const QString& path)
    : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      m_name(QFileInfo(path).fileName().toLocal8Bit()) {
    // The folder is watched rather than the file, so the count goes on when the file is replaced.
    if (m_fd >= 0)
        m_watch = inotify_add_watch(m_fd, QFileInfo(path).absolutePath().toLocal8Bit().constData(),
                                    IN_OPEN);
}

FileOpenCounter::~FileOpenCounter() {
    if (m_fd >= 0)
        close(m_fd);
}

int FileOpenCounter::opens() {
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        // The descriptor does not block, so the read fails once the queue is empty and ends the
        // loop. Opens add to a running total.
        const ssize_t length = read(m_fd, buffer.data(), buffer.size());
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            if (event->len > 0 && m_name == event->name)
                ++m_opens;
            // Events vary in size: a header, then `len` bytes of name padded with zeros.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return m_opens;
}

FakePortal::~FakePortal() {
    if (!m_started)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(PORTAL_SERVICE);
    bus.unregisterObject(PORTAL_PATH);
}

bool FakePortal::start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the name, so whoever sees the name can already call it.
    m_started = bus.isConnected() &&
                bus.registerObject(PORTAL_PATH, this, QDBusConnection::ExportAllSlots) &&
                bus.registerService(PORTAL_SERVICE);
    return m_started;
}

void FakePortal::announce(uint new_scheme) {
    // Set before the signal goes out, so that a Read it prompts gets the new value.
    scheme = new_scheme;
    QDBusMessage signal =
        QDBusMessage::createSignal(PORTAL_PATH, QStringLiteral("org.freedesktop.portal.Settings"),
                                   QStringLiteral("SettingChanged"));
    signal << APPEARANCE << COLOR_SCHEME << QVariant::fromValue(QDBusVariant(QVariant(scheme)));
    QDBusConnection::sessionBus().send(signal);
}

QDBusVariant FakePortal::Read(const QString& name_space, const QString& key) {
    ++reads;
    if (name_space != APPEARANCE || key != COLOR_SCHEME)
        return QDBusVariant(QVariant(QStringLiteral("unexpected")));
    // Read wraps the value in two variants, as the real portal's does; the signal above uses one.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(scheme))));
}
