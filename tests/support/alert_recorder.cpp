#include "support/alert_recorder.h"

namespace {

AlertRecorder* current = nullptr;

} // namespace

AlertRecorder::AlertRecorder()
    : m_previous(QAccessible::installUpdateHandler(&AlertRecorder::receive)),
      m_was_active(QAccessible::isActive()) {
    Q_ASSERT(current == nullptr);
    current = this;
    // Without an assistive tool Qt drops every event before any handler sees it.
    QAccessible::setActive(true);
}

AlertRecorder::~AlertRecorder() {
    QAccessible::setActive(m_was_active);
    QAccessible::installUpdateHandler(m_previous);
    current = nullptr;
}

void AlertRecorder::receive(QAccessibleEvent* event) {
    if (current == nullptr || event->type() != QAccessible::Alert)
        return;
    QAccessibleInterface* node = event->accessibleInterface();
    const bool alert_role = node != nullptr && node->role() == QAccessible::AlertMessage;
    current->m_spoken << (alert_role ? node->text(QAccessible::Name) : QString());
}
