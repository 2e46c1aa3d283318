/*
 * Builds hover and mouse events by hand and sends them through the item's scene, so no view or
 * real pointer is needed; painting calls the item directly.
 */
#include "SceneEvents.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

void sendHover(QGraphicsItem* item, QEvent::Type type)
{
    QGraphicsSceneHoverEvent event(type);
    item->scene()->sendEvent(item, &event);
}

void sendMouse(QGraphicsItem* item, QEvent::Type type, const QPointF& pos)
{
    QGraphicsSceneMouseEvent event(type);
    event.setPos(pos);
    event.setScenePos(item->mapToScene(pos));
    event.setButton(Qt::LeftButton);
    // The held buttons are those after the event, so a release has none, while button() still
    // names the left one as its cause.
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    item->scene()->sendEvent(item, &event);
}

void clickItem(QGraphicsItem* item, const QPointF& pos)
{
    sendMouse(item, QEvent::GraphicsSceneMousePress, pos);
    sendMouse(item, QEvent::GraphicsSceneMouseRelease, pos);
}

QImage paintItem(QGraphicsItem* item, const QSize& size)
{
    // A default QSize is invalid and selects the bounding size, rounded: 10.4 becomes 10.
    QImage image(size.isValid() ? size : item->boundingRect().size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item->paint(&painter, nullptr);
    return image;
}
