/*
 * Adds a plain or rounded rectangle to a path, depending on the two percentages.
 */
#include "RoundRect.h"

#include <QPainterPath>
#include <QRectF>

namespace bvo {
namespace updater {

void bv_add_round_rect(QPainterPath& path, const QRectF& rect, int xRnd, int yRnd)
{
    if (xRnd <= 0 || yRnd <= 0) {
        path.addRect(rect);
        return;
    }
    // For a 200 by 100 rectangle, 15 and 30 both give a radius of 15.
    path.addRoundedRect(rect, qMin(xRnd, 99), qMin(yRnd, 99), Qt::RelativeSize);
}

} // namespace updater
} // namespace bvo
