/*
 * Provides a graphics view without a system frame and lets the user drag it by the mouse. A press
 * records the global pointer position, each move shifts the window by the distance since the last
 * one, and the release ends the drag. The handlers also pass their event to QGraphicsView, so the
 * items in the scene still get it.
 */
#include "SkinnableFramelessWindow.h"

#include <QCoreApplication>
#include <QGraphicsItem>
#include <QMouseEvent>

namespace bvo {
namespace updater {

SkinnableFramelessWindow::SkinnableFramelessWindow(QWidget* parent)
    : QGraphicsView(parent)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFrameShape(QFrame::NoFrame);
    setRenderHint(QPainter::Antialiasing);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QCursor SkinnableFramelessWindow::dragCursor() const
{
    return QCursor(Qt::DragMoveCursor);
}

void SkinnableFramelessWindow::minimize()
{
    if (isVisible())
        showMinimized();
}

void SkinnableFramelessWindow::raise()
{
    showNormal();
    activateWindow();
}

void SkinnableFramelessWindow::mousePressEvent(QMouseEvent* event)
{
    const QGraphicsItem* item = itemAt(event->pos());
    // Items that take no hover events, such as a plain background picture, count as background
    // too.
    if (!item || !item->acceptHoverEvents()) {
        m_pressed = true;
        m_lastGlobalPos = event->globalPos();
    }
    QGraphicsView::mousePressEvent(event);
}

void SkinnableFramelessWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressed && (event->buttons() & Qt::LeftButton) && event->globalPos() != m_lastGlobalPos) {
        setCursor(dragCursor());
        const QPoint target = pos() + (event->globalPos() - m_lastGlobalPos);
        if (target.y() >= 0)
            move(target);
        // Advances even when the step was refused. With the top at 5, a step of -8 would give -3,
        // so the window stays and the next step is measured from here.
        m_lastGlobalPos = event->globalPos();
    }
    QGraphicsView::mouseMoveEvent(event);
}

void SkinnableFramelessWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressed) {
        m_pressed = false;
        setCursor(Qt::ArrowCursor);
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void SkinnableFramelessWindow::showEvent(QShowEvent* event)
{
    // Makes the first frame paint once the window is really up.
    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    QGraphicsView::showEvent(event);
}

} // namespace updater
} // namespace bvo
