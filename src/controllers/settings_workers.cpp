/*
 * Reads the reminder settings and the user on threads of their own and hands the results back by
 * signal, logging standard exceptions inside run(), since one that escaped it would end the
 * program.
 */
#include "controllers/settings_workers.h"

#include "db/repository.h"
#include "services/auth.h"

#include <QLoggingCategory>

#include <exception>

namespace {

Q_LOGGING_CATEGORY(LOG, "quillmark.settings_workers")

SettingsCloseRefreshWorker::Read& read_for_tests() {
    static SettingsCloseRefreshWorker::Read read;
    return read;
}

} // namespace

SettingsDataWorker::SettingsDataWorker(QObject* parent) : QThread(parent) {}

void SettingsDataWorker::run() {
    std::optional<ReminderSettings> settings;
    std::optional<User> user;
    try {
        settings = repository::get_reminder_settings();
    } catch (const std::exception& error) {
        qCDebug(LOG, "reminder settings not read: %s", error.what());
    }
    // A try block of its own, so that the user is still read when the settings could not be.
    try {
        user = auth::current_user();
    } catch (const std::exception& error) {
        qCDebug(LOG, "user not read: %s", error.what());
    }
    emit succeeded(settings, user);
}

SettingsCloseRefreshWorker::SettingsCloseRefreshWorker(QObject* parent)
    : QThread(parent), m_read(read_for_tests()) {
    // The replacement is copied at construction, so setting another one later does not affect a
    // worker already built.
    if (!m_read)
        m_read = [] { return repository::get_reminder_settings(); };
}

void SettingsCloseRefreshWorker::set_read_for_tests(Read read) {
    read_for_tests() = std::move(read);
}

void SettingsCloseRefreshWorker::run() {
    try {
        if (const std::optional<ReminderSettings> settings = m_read())
            emit succeeded(*settings);
    } catch (const std::exception& error) {
        qCDebug(LOG, "reminders not refreshed: %s", error.what());
    }
}
