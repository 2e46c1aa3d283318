/*
 * Paints a round window button from its kind and its enabled, pressed and highlighted states.
 * Everything is drawn from one face colour: the outline and the symbol are darker shades of it, so
 * a change to the face carries over to both. Clicks are left to QAbstractButton.
 */
#include "WindowFrameButton.h"

#include <QPainter>
#include <QPainterPath>

namespace bvo {
namespace updater {

namespace {

// Only the size hint; painting follows the widget's actual rectangle.
constexpr int kDiameter = 14;

QColor faceColour(WindowFrameButton::Kind kind)
{
    switch (kind) {
    case WindowFrameButton::Close:
        return QColor(0xff, 0x5f, 0x57);
    case WindowFrameButton::Minimize:
        return QColor(0xfe, 0xbc, 0x2e);
    // Zoom leaves the switch for the final return, which also gives any other value a colour.
    case WindowFrameButton::Zoom:
        break;
    }
    return QColor(0x28, 0xc8, 0x40);
}

} // namespace

WindowFrameButton::WindowFrameButton(Kind kind, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
{
    // Clicking the button then does not take the keyboard focus from the window's content.
    setFocusPolicy(Qt::NoFocus);
}

void WindowFrameButton::setHighlighted(bool highlighted)
{
    // An unchanged value causes no repaint.
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

QSize WindowFrameButton::sizeHint() const
{
    return QSize(kDiameter, kDiameter);
}

void WindowFrameButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a unit on each side leaves room for the outline, one unit wide: a widget of 14 gets a
    // disc of 13, and its outline just reaches the edges.
    const QRectF disc = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor face = isEnabled() ? faceColour(m_kind) : QColor(0xc8, 0xc8, 0xc8);
    // Darkened before the outline and symbol colours are derived, so a press darkens all three.
    if (isDown())
        face = face.darker(130);
    painter.setPen(QPen(face.darker(120), 1));
    painter.setBrush(face);
    painter.drawEllipse(disc);

    // A disabled button shows no symbol, even when highlighted.
    if (!m_highlighted || !isEnabled())
        return;
    // The symbol, drawn in a dark shade of the face over the middle half.
    painter.setPen(QPen(face.darker(250), 1.4, Qt::SolidLine, Qt::RoundCap));
    // A quarter is cut from each side: a disc of 13 leaves a mark of 6.5, from 3.75 to 10.25.
    const QRectF mark = disc.adjusted(disc.width() / 4, disc.height() / 4, -disc.width() / 4, -disc.height() / 4);
    switch (m_kind) {
    case Close:
        painter.drawLine(mark.topLeft(), mark.bottomRight());
        painter.drawLine(mark.topRight(), mark.bottomLeft());
        break;
    case Minimize:
        painter.drawLine(QPointF(mark.left(), mark.center().y()), QPointF(mark.right(), mark.center().y()));
        break;
    case Zoom:
        painter.drawLine(QPointF(mark.left(), mark.center().y()), QPointF(mark.right(), mark.center().y()));
        painter.drawLine(QPointF(mark.center().x(), mark.top()), QPointF(mark.center().x(), mark.bottom()));
        break;
    }
}

} // namespace updater
} // namespace bvo
