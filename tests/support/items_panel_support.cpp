/*
 * Jumps the cards' entry animation to its end, so a test can check the settled panel at once.
 */
#include "support/items_panel_support.h"

#include "views/items_panel.h"

#include <QTest>
#include <QVariantAnimation>

void finish_entry(ItemsPanel& panel) {
    QVariantAnimation* cascade = panel.entry_animation();
    cascade->pause();
    cascade->setCurrentTime(cascade->duration());
    cascade->stop();
}

bool show_entered(ItemsPanel& panel, const QList<RoadmapItem>& items) {
    panel.resize(900, 700);
    panel.show();
    if (!QTest::qWaitForWindowExposed(&panel))
        return false;
    // The items are set only once the window is exposed.
    panel.set_items(items);
    finish_entry(panel);
    return true;
}
