#pragma once

#include <QEvent>
#include <QPointF>

class QGraphicsItem;

// Pointer events delivered straight to a scene item, as its scene would
// deliver them (the item must be in a scene; an invisible item eats them).
// `pos` is in the item's coordinates.
void sendHover(QGraphicsItem* item, QEvent::Type type);
void sendMouse(QGraphicsItem* item, QEvent::Type type, const QPointF& pos);
// A left-button press and release at `pos`.
void clickItem(QGraphicsItem* item, const QPointF& pos = QPointF(3, 3));
