#include "app.h"
#include "config.h"
#include "controllers/main_controller.h"
#include "controllers/single_instance.h"
#include "services/data_service.h"
#include "services/scheduler.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef QUILLMARK_TEST_HOOKS
#include "db/client.h"
#include "tests/e2e/state_hook.h"
#include "views/main_window.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>

namespace {

// Switches for the end-to-end tests and the start-up benchmark, compiled only into test
// builds: QUILLMARK_SIDEBAR_REPORT=<file> writes the sidebar's topic names there once the
// window has painted the workspace, QUILLMARK_REQUEST_REPORT=<file> the number of backend
// requests made so far; QUILLMARK_EXIT_AFTER_FIRST_PAINT=1 then ends the program.
// QUILLMARK_E2E_STATE: see tests/e2e/state_hook.h.
class WorkspacePaintHook final : public QObject {
public:
    explicit WorkspacePaintHook(MainWindow* window) : QObject(window), m_window(window) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || m_reported)
            return false;
        // The workspace arrives after the window's first paint: the first topic row drawn is
        // the painted workspace. An account without topics never draws one.
        if (qobject_cast<TopicRow*>(watched)) {
            finish();
        } else if (watched == m_window && !m_window_painted) {
            m_window_painted = true;
            QTimer::singleShot(EMPTY_WORKSPACE_WAIT, this, &WorkspacePaintHook::finish);
        }
        return false;
    }

private:
    static constexpr std::chrono::seconds EMPTY_WORKSPACE_WAIT{10};

    void finish() {
        if (m_reported)
            return;
        m_reported = true;
        qApp->removeEventFilter(this);
        // Queued: runs once this paint has been drawn and flushed.
        QTimer::singleShot(0, m_window, [window = m_window] { report(window); });
    }

    static void report(MainWindow* window) {
        const QString path = qEnvironmentVariable("QUILLMARK_SIDEBAR_REPORT");
        if (!path.isEmpty()) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                for (TopicRow* row : window->topic_list()->rows())
                    file.write(
                        row->findChild<QLabel*>(QStringLiteral("TopicRowName"))->text().toUtf8() +
                        '\n');
            }
        }
        const QString requests = qEnvironmentVariable("QUILLMARK_REQUEST_REPORT");
        if (!requests.isEmpty()) {
            QFile file(requests);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(QByteArray::number(client::get_client().request_count()) + '\n');
        }
        if (qEnvironmentVariableIntValue("QUILLMARK_EXIT_AFTER_FIRST_PAINT") == 1)
            QCoreApplication::exit(0);
    }

    MainWindow* m_window;
    bool m_window_painted = false;
    bool m_reported = false;
};

} // namespace
#endif

namespace {

// Answers --version and --help before any window system is needed, so that both work on a
// machine without a display (package checks, scripts). True when the process should end.
bool answered_command_line(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Quillmark %s\n", config::APP_VERSION);
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: quillmark [--help | --version] [Qt options]\n");
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    if (answered_command_line(argc, argv))
        return 0;
    const std::unique_ptr<QApplication> application = app::create_app(argc, argv);
#ifdef QUILLMARK_TEST_HOOKS
    // The window never waits on the network: a backend request made here ends a test run.
    client::forbid_requests_on_this_thread();
#endif
    // Created here, so that its answers arrive on this thread.
    data::service();
    int code = 0;
    {
        // A second start only brings the running program forward: two processes would fire
        // every reminder twice.
        SingleInstance instance;
        if (!instance.acquire())
            return 0;

        MainController controller(application.get());
        QObject::connect(&instance, &SingleInstance::activation_requested, &controller,
                         &MainController::activate);
#ifdef QUILLMARK_TEST_HOOKS
        QObject::connect(&controller, &MainController::window_shown, &controller,
                         [](MainWindow* window) { new WorkspacePaintHook(window); });
        e2e::install_state_hook();
#endif
        code = controller.run();
        // The window, the tray and the controllers go here, while all they use still exists.
    }
    // Writes still queued, reminder runs under way and workers that outlived their owners (a
    // cancelled sign-in ending its session, an update being installed) finish within these
    // times or are cut off by the process's end. The process-wide backend client, notification maps
    // and catalogues are never torn down: a run that overstays its time may still be using them.
    data::shutdown_and_wait(std::chrono::seconds(3));
    scheduler::shutdown_and_wait(std::chrono::seconds(3));
    app::wait_for_orphans(std::chrono::seconds(5));
    std::fflush(nullptr);
    std::_Exit(code);
}
