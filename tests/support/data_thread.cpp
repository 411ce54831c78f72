/*
 * Runs the UI thread's events by hand until background data work has drained, or until a left-over
 * quit is spent.
 */
#include "support/data_thread.h"

#include "services/data_service.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

bool settle_data(int timeout_ms) {
    const QDeadlineTimer deadline(timeout_ms);
    while (!data::service().idle()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // What the answers queued in turn (a dialog's result, a refresh) is delivered as well.
    QCoreApplication::processEvents();
    // Those deliveries may have started new requests; waiting resumes with the remaining time
    // only, so 4000 of 15000 ms used leaves 11000.
    return data::service().idle() || settle_data(int(deadline.remainingTime()));
}

void end_left_over_quits() {
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, qApp, &QCoreApplication::quit);
    end.start(0);
    QCoreApplication::exec();
}
