/*
 * Paints a rounded panel whose corner percentages are worked out from its proportions at each
 * paint, so a changed rectangle needs no other call.
 */
#include "TooltipBase.h"

#include "RoundRect.h"

#include <QPainter>
#include <QPainterPath>

namespace bvo {
namespace updater {

TooltipBase::TooltipBase()
{
    // The bounding rectangle is then the rectangle itself.
    setPen(Qt::NoPen);
}

QPair<int, int> TooltipBase::roundness(const QSizeF& size, int radius)
{
    const qreal w = size.width();
    const qreal h = size.height();
    // The shorter side keeps the full percentage and the longer one gets less. A 200 by 100 box
    // with radius 15 gives 7 and 15, which are radii of 7 and 7.5.
    if (w > h)
        return {int(h * radius / w), radius};
    return {radius, h > 0 ? int(w * radius / h) : radius};
}

void TooltipBase::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setPen(Qt::transparent);
    const QRectF r = rect();
    const QRectF inset = r.adjusted(1, 1, -1, -1);
    const QPair<int, int> corners = roundness(inset.size(), m_radius);
    QPainterPath path;
    bv_add_round_rect(path, inset, corners.first, corners.second);
    painter->setClipPath(path);
    painter->setOpacity(m_opacity);
    painter->fillPath(path, QBrush(m_color));
    painter->restore();
}

} // namespace updater
} // namespace bvo
