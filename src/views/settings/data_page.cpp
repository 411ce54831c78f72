/*
 * Exports topics to Markdown or PDF and runs a sync, reporting both on the settings page. An
 * export asks for a path, reads the topics through data::service and writes the file in the result
 * callback. A sync runs in a SyncWorker thread, whose signals move the bar and finish in on_synced
 * or on_sync_failed. Messages are kept as keys and values next to the labels, so the retranslation
 * hook can rebuild them in another language.
 */
#include "views/settings/data_page.h"

#include "app.h"
#include "db/repository.h"
#include "services/auth.h"
#include "services/data_service.h"
#include "services/export_service.h"
#include "services/locale_service.h"
#include "strings.h"
#include "views/components.h"
#include "views/file_dialogs.h"
#include "views/theme.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QVBoxLayout>

#include <exception>

namespace {

Q_LOGGING_CATEGORY(LOG, "quillmark.settings")

constexpr char EXPORT_FILTERS[] = "Markdown (*.md);;PDF (*.pdf)";

} // namespace

SyncWorker::SyncWorker(QObject* parent) : QThread(parent) {}

// Runs on the new thread, while the page lives on the thread that created it, so these signals
// reach the page's slots through queued connections. A std::exception is turned into `failed`
// here, because one escaping from run would terminate the program.
void SyncWorker::run() {
    try {
        const sync_service::SyncResult result = sync_service::sync_now(
            QStringLiteral("Desktop"), [this](int percent) { emit progress(percent); });
        emit succeeded(result);
    } catch (const std::exception& error) {
        emit failed(QString::fromUtf8(error.what()));
    }
}

DataPage::DataPage(const std::optional<QString>& last_sync_at,
                   const std::optional<QString>& last_sync_device, QWidget* parent)
    : SettingsPage(8, parent), m_last_sync_at(last_sync_at), m_last_sync_device(last_sync_device),
      m_export(new Md3FilledButton(QString(), this)), m_sync(new Md3FilledButton(QString(), this)),
      m_bar(new LinearProgressBar(this)), m_percent(make_secondary_line()),
      m_status(make_secondary_line()) {
    column()->addWidget(make_heading(strings::SETTINGS_SECTION_DATA));
    column()->addWidget(m_export, 0, Qt::AlignLeading);
    translate(m_export, strings::SETTINGS_EXPORT_PROGRESS,
              [this](const QString& text) { m_export->setText(text); });
    m_export_error = make_error_line();
    column()->addWidget(m_export_error);
    column()->addSpacing(16);
    column()->addWidget(m_sync, 0, Qt::AlignLeading);
    translate(m_sync, strings::SETTINGS_BTN_SYNC_NOW,
              [this](const QString& text) { m_sync->setText(text); });

    auto* progress_row = new QHBoxLayout;
    progress_row->setSpacing(8);
    m_bar->setRange(0, 100);
    translate(m_bar, strings::SETTINGS_SYNCING,
              [this](const QString& text) { m_bar->setAccessibleName(text); });
    m_bar->hide();
    m_percent->setWordWrap(false);
    m_percent->setText(QStringLiteral("0%"));
    m_percent->hide();
    progress_row->addWidget(m_bar, 1);
    progress_row->addWidget(m_percent);
    column()->addLayout(progress_row);
    column()->addWidget(m_status);
    column()->addSpacing(8);
    m_last_sync = add_key_value_row(strings::SETTINGS_LAST_SYNCED);
    m_waiting = make_secondary_line();
    column()->addWidget(m_waiting);
    // Passing `this` as the context ends the connection when the page is destroyed, so the lambda
    // can't run on a deleted page.
    connect(&data::service(), &data::DataService::status_changed, this,
            [this](bool, int waiting) { show_waiting(waiting); });

    // Rebuilds each text that holds a value or depends on what happened last. A null m_status_key
    // leaves the status line empty, and the export error is rewritten only while a failure is on
    // record.
    retranslated(this, [this] {
        show_waiting(data::service().waiting());
        m_last_sync->setText(format_last_sync(m_last_sync_at, m_last_sync_device));
        m_status->setText(m_status_key ? locale_service::tr(m_status_key) : QString());
        if (m_export_failure)
            m_export_error->setText(export_failure_text());
    });
    connect(m_export, &QPushButton::clicked, this, &DataPage::export_progress);
    connect(m_sync, &QPushButton::clicked, this, &DataPage::sync_now);
}

// The worker is a child of this page, and a QThread must not be destroyed while it runs. A sync in
// progress is therefore cut off from the page's slots and handed to app::outlive_owner.
// disconnect(this) removes only the connections to the page; the one from finished to deleteLater
// stays.
DataPage::~DataPage() {
    if (m_worker && m_worker->isRunning()) {
        m_worker->disconnect(this);
        app::outlive_owner(m_worker);
    }
}

// Without a time the answer is "never", whatever the device says. A time that doesn't parse as ISO
// is shown as it came; a valid one is converted, so 10:00 UTC reads 12:00 in a zone two hours
// ahead. A missing or empty device gets a translated substitute.
QString DataPage::format_last_sync(const std::optional<QString>& when,
                                   const std::optional<QString>& device) {
    if (!when || when->isEmpty())
        return locale_service::tr(strings::SETTINGS_LAST_SYNCED_NEVER);
    QString shown = *when;
    const QDateTime moment = QDateTime::fromString(*when, Qt::ISODateWithMs);
    if (moment.isValid())
        shown = QLocale().toString(moment.toLocalTime(), QLocale::ShortFormat);
    const QString device_name = device && !device->isEmpty()
                                    ? *device
                                    : locale_service::tr(strings::SETTINGS_UNKNOWN_DEVICE);
    return locale_service::tr(
        strings::SETTINGS_LAST_SYNCED_FROM,
        {{QStringLiteral("when"), shown}, {QStringLiteral("device"), device_name}});
}

void DataPage::export_progress() {
    const file_dialogs::SaveAnswer answer =
        file_dialogs::ask_save_file(this, locale_service::tr(strings::SETTINGS_EXPORT_DIALOG_TITLE),
                                    QString::fromLatin1(EXPORT_FILTERS));
    // Returning here leaves an earlier export error in place, since it is cleared only once a path
    // is known.
    if (answer.path.isEmpty())
        return;
    const export_service::Target target =
        export_service::target_for(answer.path, answer.selected_filter);
    // The key is cleared along with the line; otherwise the next language change would write the
    // old failure into the hidden label again.
    m_export_failure = nullptr;
    m_export_error->hide();
    struct Export {
        QList<Topic> topics;
        export_service::ItemsByTopic items_by_topic;
    };
    // Takes three functions: the read, the handler for its result and the handler for a failed
    // read. The read captures nothing and so can't touch the page; `target` is copied into the
    // handlers, which then don't depend on this function's locals.
    data::service().query<Export>(
        this,
        [] {
            Export read;
            read.topics = repository::get_all_topics();
            // A topic without an id has nothing to look up, so it is filed under key 0 with an
            // empty list. std::as_const keeps the loop from detaching the list.
            for (const Topic& topic : std::as_const(read.topics))
                read.items_by_topic.insert(topic.id.value_or(0),
                                           topic.id ? repository::get_items_by_topic(*topic.id)
                                                    : QList<RoadmapItem>{});
            return read;
        },
        [this, target](const Export& read) {
            // The file is written here, after the read, so a write error gets its own message,
            // distinct from the one for a failed read.
            try {
                if (target.format == export_service::Format::MARKDOWN)
                    export_service::save_markdown(read.topics, read.items_by_topic, target.path);
                else
                    export_service::export_pdf(read.topics, read.items_by_topic, target.path);
            } catch (const std::exception& error) {
                show_export_error(strings::SETTINGS_EXPORT_FAILED, target.path, error.what());
            }
        },
        [this, target](const data::Failure& failure) {
            show_export_error(strings::SETTINGS_EXPORT_LOAD_FAILED, target.path,
                              failure.message.toUtf8().constData());
        });
}

// The reason is English and technical: the log keeps it, the user reads which step failed.
void DataPage::show_export_error(const char* key, const QString& path, const char* reason) {
    qCWarning(LOG, "export failed: %s", reason);
    // Both members are set before the text is built, because export_failure_text reads them. The
    // key is stored as a pointer, so it has to be a constant that outlives the page.
    m_export_failure = key;
    m_export_path = path;
    m_export_error->show_message(export_failure_text());
}

// Needs m_export_failure to be set: show_export_error sets it just before the call, and the
// retranslation hook tests it first.
QString DataPage::export_failure_text() const {
    return locale_service::tr(m_export_failure, {{QStringLiteral("file"), m_export_path}});
}

void DataPage::sync_now() {
    // The disabled button doubles as the mark of a running sync, so a second call returns here
    // until end_sync enables it again.
    if (!m_sync->isEnabled())
        return;
    m_sync->setEnabled(false);
    show_status(strings::SETTINGS_SYNCING);
    m_bar->setValue(0);
    m_bar->show();
    m_percent->setText(QStringLiteral("0%"));
    m_percent->show();
    auto* worker = new SyncWorker(this);
    m_worker = worker;
    connect(worker, &SyncWorker::progress, this, &DataPage::on_progress);
    connect(worker, &SyncWorker::succeeded, this, &DataPage::on_synced);
    connect(worker, &SyncWorker::failed, this, &DataPage::on_sync_failed);
    // Frees the worker once its thread has ended. This and the other connections are made before
    // start, so no early signal is missed.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void DataPage::on_progress(int percent) {
    m_bar->setValue(percent);
    // Only %1 is a placeholder; the last percent sign stays as text, so 40 reads "40%".
    m_percent->setText(QStringLiteral("%1%").arg(percent));
}

// When nothing changed, the sync ends at once. Otherwise the user is read again for the new time
// and device, and the bar and the disabled button stay until that query answers, because both of
// its handlers go through show_done and so through end_sync.
void DataPage::on_synced(const sync_service::SyncResult& result) {
    if (!result.changed) {
        end_sync();
        show_status(strings::SETTINGS_SYNC_UP_TO_DATE);
        return;
    }
    // The sync itself succeeded: a failed re-read keeps what the line showed.
    const auto show_done = [this](const std::optional<User>& user) {
        end_sync();
        if (user) {
            m_last_sync_at = user->last_sync_at;
            m_last_sync_device = user->last_sync_device;
        }
        m_last_sync->setText(format_last_sync(m_last_sync_at, m_last_sync_device));
        show_status(strings::SETTINGS_SYNC_DONE);
    };
    data::service().query<std::optional<User>>(
        this, [] { return auth::current_user(); }, show_done,
        [show_done](const data::Failure& failure) {
            qCWarning(LOG, "reading the user after a sync failed: %s",
                      qUtf8Printable(failure.message));
            show_done(std::nullopt);
        });
}

// The message goes to the log only; the page shows a general translated error and is ready for
// another attempt.
void DataPage::on_sync_failed(const QString& message) {
    end_sync();
    qCCritical(LOG, "Sync Now failed: %s", qUtf8Printable(message));
    show_status(strings::SETTINGS_SYNC_ERROR);
}

void DataPage::show_waiting(int waiting) {
    m_waiting->setText(locale_service::tr(strings::SETTINGS_SYNC_WAITING,
                                          {{QStringLiteral("count"), QString::number(waiting)}}));
}

void DataPage::end_sync() {
    m_bar->hide();
    m_percent->hide();
    m_sync->setEnabled(true);
}

// Remembers the key as well as showing its text, so the retranslation hook can look it up again
// after a language change.
void DataPage::show_status(const char* key) {
    m_status_key = key;
    m_status->setText(locale_service::tr(key));
}
