/*
 * Draws the remaining share of a progress as a translucent pie under a ring; a new value is stored
 * as given and triggers a repaint.
 */
#include "ProgressDisc.h"

#include <QPainter>
#include <QPainterPath>

namespace bvo {
namespace updater {

ProgressDisc::ProgressDisc(QGraphicsItem* parent) : QGraphicsItem(parent) {}

QRectF ProgressDisc::boundingRect() const
{
    return QRectF(0, 0, 20, 20);
}

void ProgressDisc::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF rect = boundingRect();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(0.5);
    QPainterPath pie(rect.center());
    // Qt counts angles counter-clockwise from three o'clock, so 90 is the top. At 0.25 the sweep
    // is 270 degrees and ends at three o'clock, which leaves the first clockwise quarter clear; at
    // 1 nothing is white.
    pie.arcTo(rect, 90, 360 - 360 * m_progress);
    pie.closeSubpath();
    painter->fillPath(pie, QBrush(Qt::white));
    painter->setOpacity(0.9);
    painter->setPen(QPen(QBrush(Qt::gray), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(rect);
    painter->restore();
}

void ProgressDisc::setProgress(double progress)
{
    m_progress = progress;
    update();
}

} // namespace updater
} // namespace bvo
