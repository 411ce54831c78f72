/*
 * Runs an update check off the GUI thread, shows its outcome and, where the installation can
 * replace itself, installs the update through a worker. check_now() leads to finish_check(), which
 * stores the time and may fill m_pending; install() does nothing without a pending result, so a
 * check must come first. m_checking and m_updating keep either from starting twice, yet both may
 * be set at once. The result line is remembered as key and version, so that retranslate_state()
 * can rebuild it in another language.
 */
#include "views/settings/updates_page.h"

#include "app.h"
#include "config.h"
#include "services/data_service.h"
#include "services/locale_service.h"
#include "services/preferences.h"
#include "strings.h"
#include "views/components.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <exception>

namespace {

// Each page takes this value once, in its constructor, so a later change does not reach a page
// that already exists.
std::optional<UpdateActions>& test_actions() {
    static std::optional<UpdateActions> actions;
    return actions;
}

} // namespace

void UpdatesPage::set_actions_for_tests(std::optional<UpdateActions> actions) {
    test_actions() = std::move(actions);
}

QString UpdatesPage::format_check_time(const QDateTime& utc) {
    // The C locale keeps the digits and layout the same in every language. A time of 16:07 at
    // UTC+2 becomes "14:07 UTC".
    return QLocale::c().toString(utc.toUTC(), QStringLiteral("yyyy-MM-dd HH:mm")) +
           QStringLiteral(" UTC");
}

UpdatesPage::UpdatesPage(QWidget* parent)
    : SettingsPage(12, parent), m_actions(test_actions().value_or(UpdateActions{})),
      m_check(new Md3FilledButton(QString(), this)), m_result(make_secondary_line()),
      m_install(new Md3FilledButton(QString(), this)) {
    m_version = add_key_value_row(strings::SETTINGS_CURRENT_VERSION);
    m_version->setText(QString::fromLatin1(config::APP_VERSION));
    m_last_checked = add_key_value_row(strings::SETTINGS_LAST_CHECKED);
    const QString stored = preferences::read_string(preferences::LAST_UPDATE_CHECK);
    // The stored text is shown as it was written by finish_check(), without parsing; the dash
    // stands in until there is one.
    m_last_checked->setText(stored.isEmpty() ? QStringLiteral("\u2014") : stored);
    column()->addSpacing(8);
    column()->addWidget(m_check, 0, Qt::AlignLeading);
    m_result->setAlignment(Qt::AlignCenter);
    column()->addWidget(m_result);
    m_install->hide();
    column()->addWidget(m_install, 0, Qt::AlignLeading);
    // Runs at once and gives both buttons their first text, so it must come after they are
    // created.
    retranslated(this, [this] { retranslate_state(); });
    connect(m_check, &QPushButton::clicked, this, &UpdatesPage::check_now);
    connect(m_install, &QPushButton::clicked, this, &UpdatesPage::install);
}

UpdatesPage::~UpdatesPage() {
    // Must happen here, before the base class deletes the page's children: destroying a QThread
    // that is still running aborts the program.
    if (m_worker && m_worker->isRunning()) {
        // The restart is connected to the application, not to this page.
        m_worker->disconnect(this);
        app::outlive_owner(m_worker);
    }
}

void UpdatesPage::retranslate_state() {
    m_check->setText(locale_service::tr(m_checking ? strings::SETTINGS_CHECKING_UPDATES
                                                   : strings::SETTINGS_BTN_CHECK_NOW));
    // No key means that no outcome has been shown yet, and the line stays empty. A null version
    // selects the text without a placeholder.
    if (m_result_key)
        m_result->setText(m_result_version.isNull()
                              ? locale_service::tr(m_result_key)
                              : locale_service::tr(
                                    m_result_key, {{QStringLiteral("version"), m_result_version}}));
    if (!m_updating)
        m_install->setText(locale_service::tr(strings::SETTINGS_BTN_UPDATE_RESTART));
}

void UpdatesPage::check_now() {
    if (m_checking)
        return;
    // Cleared again only in finish_check(), for a failed check as well as a good one; until then
    // further calls return above.
    m_checking = true;
    m_check->setEnabled(false);
    m_check->setText(locale_service::tr(strings::SETTINGS_CHECKING_UPDATES));
    // A running install keeps its result; it may still fail over to the download page.
    if (!m_updating) {
        m_pending.reset();
        m_install->hide();
    }
    // Asked on the data thread: the website may take seconds to answer, or never does.
    data::service().query_store<std::optional<update_service::UpdateResult>>(
        this, false,
        [](LocalStore&) -> std::optional<update_service::UpdateResult> {
            // A failure is turned into an empty result here, which finish_check() reports as a
            // failed check.
            try {
                return update_service::check();
            } catch (const std::exception&) {
                return std::nullopt;
            }
        },
        [this](const std::optional<update_service::UpdateResult>& result) {
            finish_check(result);
        });
}

void UpdatesPage::finish_check(const std::optional<update_service::UpdateResult>& result) {
    const QString checked = format_check_time(QDateTime::currentDateTimeUtc());
    // Written before the result is looked at, so a failed check also counts as the last one.
    preferences::merge_write({{preferences::LAST_UPDATE_CHECK, checked.toStdString()}});
    m_last_checked->setText(checked);

    if (!result) {
        show_result(strings::SETTINGS_UPDATE_CHECK_FAILED);
    } else if (result->available) {
        show_result(strings::SETTINGS_UPDATE_AVAILABLE, result->version);
        // When the query throws, the update is still announced, only without the install button.
        bool in_place = false;
        try {
            in_place = m_actions.can_apply_silently();
        } catch (const std::exception&) {
            in_place = false;
        }
        if (in_place && !m_updating) {
            // The whole result, signature and platform included: the install verifies them.
            m_pending = *result;
            m_install->show();
        }
    } else {
        show_result(strings::SETTINGS_UP_TO_DATE);
    }
    m_checking = false;
    m_check->setText(locale_service::tr(strings::SETTINGS_BTN_CHECK_NOW));
    m_check->setEnabled(true);
}

void UpdatesPage::install() {
    // m_pending is empty until a check has found an update that can be installed in place.
    if (!m_pending || m_updating)
        return;
    m_updating = true;
    m_install->setEnabled(false);
    m_install->setText(locale_service::tr(strings::SETTINGS_UPDATING));
    auto* worker = new UpdateApplyWorker(*m_pending, m_actions, this);
    m_worker = worker;
    // A success restarts the program even when the dialog has closed meanwhile.
    connect(worker, &UpdateApplyWorker::succeeded, qApp,
            [restart = m_actions.restart] { restart(); });
    connect(worker, &UpdateApplyWorker::failed, this, &UpdatesPage::on_install_failed);
    // The worker deletes itself once its thread has ended, and the QPointer m_worker then turns
    // null, which the destructor tests for.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void UpdatesPage::on_install_failed() {
    // m_pending is kept, so the button, enabled again below, can start another attempt with the
    // same result.
    m_updating = false;
    show_result(strings::SETTINGS_UPDATE_APPLY_FAILED);
    m_install->setEnabled(true);
    m_install->setText(locale_service::tr(strings::SETTINGS_BTN_UPDATE_RESTART));
    if (m_pending)
        m_actions.open_download(m_pending->download_url);
}

void UpdatesPage::show_result(const char* key, const QString& version) {
    // Remembered for retranslate_state(). The key is kept as a pointer and must be a constant that
    // outlives the page.
    m_result_key = key;
    m_result_version = version;
    m_result->setText(version.isNull()
                          ? locale_service::tr(key)
                          : locale_service::tr(key, {{QStringLiteral("version"), version}}));
}
