#include "app.h"

#include "services/locale_service.h"
#include "strings.h"
#include "views/theme.h"

#include <QDeadlineTimer>
#include <QList>
#include <QPointer>
#include <QThread>

namespace app {
namespace {

// Touched on the UI thread only; the workers are deleted there too (deleteLater), so the
// pointers cannot go stale while they are read.
QList<QPointer<QThread>>& orphans() {
    static QList<QPointer<QThread>> threads;
    return threads;
}

} // namespace

std::unique_ptr<QApplication> create_app(int& argc, char** argv) {
    // The language must be known before the first widget exists.
    locale_service::initialize();
    auto application = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(locale_service::tr(strings::APP_NAME));
    // Sets the direction for the current language and again on every switch.
    locale_service::follow_layout_direction(application.get());
    theme::apply_theme(application.get());
    return application;
}

void outlive_owner(QThread* worker) {
    worker->setParent(nullptr);
    orphans().removeAll(nullptr);
    orphans().append(worker);
}

bool wait_for_orphans(std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    bool all_finished = true;
    for (const QPointer<QThread>& worker : std::as_const(orphans()))
        if (worker && !worker->wait(deadline))
            all_finished = false;
    return all_finished;
}

} // namespace app
