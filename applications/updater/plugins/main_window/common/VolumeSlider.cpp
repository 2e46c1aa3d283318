/*
 * Shows a bar with a handle and turns pointer positions into a volume. Mouse events reach it
 * directly on the bar or through the scene event filter on the handle, and both ways end in
 * setVolumeAt(), which sets the value and then moves the handle. setVolume() alone leaves the
 * handle where it is, so other callers follow it with setSliderPos().
 */
#include "VolumeSlider.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace bvo {
namespace updater {

VolumeSlider::VolumeSlider(QGraphicsItem* parent) : QGraphicsItem(parent) {}

QRectF VolumeSlider::boundingRect() const
{
    return QRectF(QPointF(0, 0), QSizeF(m_background.size()));
}

void VolumeSlider::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->drawPixmap(0, 0, m_background);
}

void VolumeSlider::setBackground(const QPixmap& background)
{
    prepareGeometryChange();
    m_background = background;
}

void VolumeSlider::setVolume(double volume)
{
    if (m_volume == 0 && volume > 0)
        emit unmuted();
    if (volume <= 0 && m_volume > 0) {
        // Stored before the signal, so a slot that reads volume() already gets 0.
        m_volume = 0;
        emit muted();
    }
    if (volume < 1)
        m_volume = volume;
    emit volumeChanged(m_volume);
}

int VolumeSlider::sliderPos() const
{
    if (m_volume < 0)
        return 0;
    // Five units of the bar are held back: on a bar 105 wide, 0.5 gives 50.
    return qMin(int(m_volume * (m_background.width() - 5)), m_background.width());
}

void VolumeSlider::setSliderPos()
{
    if (!m_handle)
        return;
    const QRectF handle = m_handle->boundingRect();
    // Centres the handle on the position without passing the left edge: at 50, a handle 10 wide
    // goes to 45.
    m_handle->setPos(qMax(0.0, sliderPos() - handle.width() / 2),
                     m_background.height() / 2.0 - handle.height() / 2);
}

void VolumeSlider::setVolumeAt(qreal x)
{
    // Without a background there is no width to divide by, and the value stays.
    if (m_background.width() > 0)
        setVolume(x / m_background.width());
    setSliderPos();
}

void VolumeSlider::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // The press only starts the drag; the value changes with the first move or the release.
    m_dragging = true;
    event->accept();
}

void VolumeSlider::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_dragging)
        setVolumeAt(event->pos().x());
    event->accept();
}

void VolumeSlider::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    m_dragging = false;
    setVolumeAt(event->pos().x());
    event->accept();
}

bool VolumeSlider::sceneEventFilter(QGraphicsItem* watched, QEvent* event)
{
    // Runs only for items this slider is installed on as a filter, which setHandle() does not do.
    if (watched != m_handle)
        return false;
    const auto* mouse = static_cast<QGraphicsSceneMouseEvent*>(event);
    switch (event->type()) {
    case QEvent::GraphicsSceneMousePress:
        m_dragging = true;
        break;
    case QEvent::GraphicsSceneMouseRelease:
        // The event's position is in the handle's coordinates and must be mapped to the bar's.
        setVolumeAt(mapFromItem(m_handle, mouse->pos()).x());
        break;
    case QEvent::GraphicsSceneMouseMove:
        if (m_dragging)
            setVolumeAt(mapFromItem(m_handle, mouse->pos()).x());
        break;
    default:
        break;
    }
    // The handle still receives the event after the filter has seen it.
    return false;
}

} // namespace updater
} // namespace bvo
