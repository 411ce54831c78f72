/*
 * Appends one string per announced alert through an observer that captures this object, which is
 * why the destructor has to replace it with an empty one.
 */
#include "support/alert_recorder.h"

#include "views/components.h"

#include <QAccessible>

AlertRecorder::AlertRecorder() {
    set_alert_observer([this](QWidget* widget) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
        const bool alert_role = node != nullptr && node->role() == QAccessible::AlertMessage;
        m_spoken << (alert_role ? node->text(QAccessible::Name) : QString());
    });
}

AlertRecorder::~AlertRecorder() {
    set_alert_observer({});
}
