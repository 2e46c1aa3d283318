#pragma once

#include <QEvent>
#include <QImage>
#include <QPointF>
#include <QSize>

class QGraphicsItem;

// Pointer events delivered straight to a scene item, as its scene would
// deliver them (the item must be in a scene; an invisible item eats them).
// `pos` is in the item's coordinates.
void sendHover(QGraphicsItem* item, QEvent::Type type);
void sendMouse(QGraphicsItem* item, QEvent::Type type, const QPointF& pos);
// A left-button press and release at `pos`.
void clickItem(QGraphicsItem* item, const QPointF& pos = QPointF(3, 3));

// What the item's paint() draws at its origin on a transparent image of
// `size` (by default its bounding rectangle's), alone, without its children.
QImage paintItem(QGraphicsItem* item, const QSize& size = QSize());
