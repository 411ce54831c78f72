/*
 * Drives a popup menu from a zero timer, which fires once the menu's own event loop runs; the
 * request therefore has to be made before the call that opens the menu.
 */
#include "support/menu_driver.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

void choose_in_next_menu(const QString& action_text) {
    QTimer::singleShot(0, [action_text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            if (action->text() == action_text) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        menu->close();
    });
}
