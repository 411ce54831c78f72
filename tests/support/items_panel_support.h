#pragma once

#include "models/records.h"

#include <QList>

class ItemsPanel;

// Runs the cards' entry to its end without waiting for it.
void finish_entry(ItemsPanel& panel);

// Shows the panel at 900 x 700 with `items`, their entry run to its end.
bool show_entered(ItemsPanel& panel, const QList<RoadmapItem>& items);
