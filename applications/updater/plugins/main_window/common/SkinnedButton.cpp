/*
 * Draws a button from a map of faces keyed by state and turns hover and mouse events into state
 * changes and signals. Setting a face, the width or the resize mode runs resizePixmaps(), which
 * leaves the face to draw under the plain state and, if it had to be resized, its source under the
 * state with Natural added. Painting and the bounding rectangle then only look up the current
 * state's face, with Normal's as the fallback. After construction the state changes only through
 * setState().
 */
#include "SkinnedButton.h"

#include "StretchableImage.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QTextOption>

namespace bvo {
namespace updater {

namespace {

SkinnedButton::State natural(SkinnedButton::State state)
{
    return SkinnedButton::State(state | SkinnedButton::Natural);
}

} // namespace

SkinnedButton::SkinnedButton(QGraphicsItem* parent) : QGraphicsItem(parent)
{
    setAcceptHoverEvents(true);
}

QRectF SkinnedButton::boundingRect() const
{
    const QPixmap face = m_faces.contains(m_state) ? m_faces.value(m_state) : m_faces.value(Normal);
    return QRectF(QPointF(0, 0), QSizeF(face.size()));
}

void SkinnedButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Hidden replaces the Normal face only; a hovered, pressed or disabled button keeps its own.
    const State key = m_state == Normal && m_onlyVisibleOnMouseOver ? Hidden : m_state;
    const QPixmap face = m_faces.contains(key) ? m_faces.value(key) : m_faces.value(Normal);
    if (face.isNull())
        painter->fillRect(boundingRect(), QColor(0, 255, 0));
    else
        painter->drawPixmap(0, 0, face);
    if (!m_text.isEmpty()) {
        painter->setFont(m_textFont);
        painter->setPen(textColor(m_state));
        painter->drawText(QRectF(0, 0, face.width(), face.height()), m_text,
                          QTextOption(Qt::AlignHCenter | Qt::AlignVCenter));
    }
    painter->restore();
}

void SkinnedButton::setPixmap(State state, const QPixmap& pixmap)
{
    prepareGeometryChange();
    m_faces.insert(state, pixmap);
    resizePixmaps();
    update();
}

QPixmap SkinnedButton::pixmap(State state) const
{
    QPixmap face = m_faces.value(state);
    const State plain = State(state & ~Natural);
    // No separate unresized copy is kept while a face has its own width, so the plain face stands
    // in for it.
    if (face.isNull() && (state & Natural))
        face = m_faces.value(plain);
    if (face.isNull() && (state & Natural))
        face = m_faces.value(natural(Normal));
    if (face.isNull())
        face = m_faces.value(Normal);
    return face;
}

void SkinnedButton::setTextColor(const QColor& color, State state)
{
    m_textColors.insert(state, color);
    update();
}

QColor SkinnedButton::textColor(State state) const
{
    if (m_textColors.contains(state))
        return m_textColors.value(state);
    return m_textColors.value(Normal);
}

void SkinnedButton::setText(const QString& text)
{
    m_text = text;
    // The 10 is room around the centred text: a text 60 wide gives a button 70 wide, and an empty
    // one gives 10, not the faces' own width.
    setWidth(QFontMetrics(m_textFont).horizontalAdvance(text) + 10);
    update();
}

void SkinnedButton::setTextFont(const QFont& font)
{
    m_textFont = font;
    update();
}

void SkinnedButton::setWidth(int width)
{
    prepareGeometryChange();
    m_width = width;
    resizePixmaps();
    update();
}

void SkinnedButton::setResizeMode(ResizeMode mode)
{
    prepareGeometryChange();
    m_resizeMode = mode;
    resizePixmaps();
    update();
}

void SkinnedButton::setOnlyVisibleOnMouseOver(bool only)
{
    m_onlyVisibleOnMouseOver = only;
    // A Hidden face that was set beforehand is kept; otherwise a transparent one of Normal's
    // present size is made.
    if (!m_faces.value(Hidden).isNull())
        return;
    QPixmap hidden(m_faces.value(Normal).size());
    if (!hidden.isNull())
        hidden.fill(Qt::transparent);
    m_faces.insert(Hidden, hidden);
}

void SkinnedButton::swap(State a, State b)
{
    const QPixmap first = m_faces.value(a);
    m_faces.insert(a, m_faces.value(b));
    m_faces.insert(b, first);
}

void SkinnedButton::enable(bool enable)
{
    // Only a disabled button goes back to Normal, so enabling one that is hovered or pressed does
    // not disturb its state.
    if (!enable)
        disable();
    else if (m_state == Disabled)
        setState(Normal);
}

void SkinnedButton::disable()
{
    if (m_state != Disabled)
        setState(Disabled);
}

void SkinnedButton::setState(State state)
{
    // The bounding rectangle follows the state's face, so the scene must be told before the state
    // changes.
    prepareGeometryChange();
    m_state = state;
    update();
}

// Every resize starts from the kept unresized face, so repeated widths never
// wear the images down.
void SkinnedButton::resizePixmaps()
{
    for (State state : {Normal, Hover, Disabled, Pressed}) {
        // Once a Natural copy exists it is the source, since the plain entry then holds a resized
        // image.
        const QPixmap source = m_faces.contains(natural(state)) ? m_faces.value(natural(state)) : m_faces.value(state);
        if (source.isNull())
            continue;
        // No resizing is needed: the source becomes the plain face again and the separate copy
        // goes.
        if (m_width == 0 || m_width == source.width()) {
            m_faces.insert(state, source);
            m_faces.remove(natural(state));
            continue;
        }
        m_faces.insert(natural(state), source);
        // In Stretch mode a face 100 wide is stretched for a width of 140 but scaled for 80. Scale
        // mode scales in both cases. The height stays the source's.
        if (m_width > source.width() && m_resizeMode == Stretch)
            m_faces.insert(state, StretchableImage(source, Qt::Horizontal).stretch(m_width));
        else
            m_faces.insert(state, source.scaled(m_width, source.height(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
}

void SkinnedButton::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    // A disabled button keeps its face, yet entered() is still emitted.
    if (m_state != Disabled)
        setState(Hover);
    update();
    emit entered();
}

void SkinnedButton::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    if (m_state != Disabled)
        setState(Normal);
    update();
    emit leaved();
}

void SkinnedButton::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // This is the class's own isEnabled(), which looks at the state. Ignoring the event lets the
    // scene offer it to an item below.
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    setState(Pressed);
    m_pressed = true;
    // Accepting the press makes this item the mouse grabber, so the release arrives here even when
    // the pointer has left the button.
    event->accept();
}

void SkinnedButton::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A clock that stepped back counts as long ago.
    const quint64 elapsed = quint64(now - m_lastRelease);
    const bool inside = contains(event->pos());
    // A click needs a press that began here, a release inside and more than 100 ms since the last
    // release: 80 ms is dropped, 101 ms counts. A dropped release restarts the interval as well.
    if (m_pressed && inside && elapsed > 100)
        emit clicked();
    setState(inside ? Hover : Normal);
    m_lastRelease = now;
    m_pressed = false;
    event->accept();
}

} // namespace updater
} // namespace bvo
