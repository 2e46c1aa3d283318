#pragma once

#include <QGraphicsPixmapItem>

namespace bvo {
namespace updater {

// The small coloured tag under the bar at the end of a group's share.
class QuenzoProgressTag : public QGraphicsPixmapItem
{
public:
    using QGraphicsPixmapItem::QGraphicsPixmapItem;
};

} // namespace updater
} // namespace bvo
