/*
 * Turns annotation markup into text a label can draw, then paints it over a background that
 * depends on the pointer. setText() stores the cleaned text and its alignment together, and
 * paint() hands both to a temporary QLabel. The hover handlers only flip m_hovered, which paint()
 * reads to choose the colour, while a press passes the link to bv_open_link.
 */
#include "AnnotationItem.h"

#include "LinkGate.h"
#include "RoundRect.h"

#include <QGraphicsSceneMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace bvo {
namespace updater {

QPair<QString, Qt::Alignment> sanitize_text(const QString& text)
{
    // The closing semicolon is part of the pattern and the keyword must be lower case:
    // "text-align: center;" matches, but the same text without its semicolon stays in the markup.
    static const QRegularExpression declaration(QStringLiteral("text-align\\s*:\\s*(left|right|center)\\s*;"));
    // A missing declaration and an explicit "left" both end here; only "center" sets a vertical
    // alignment as well.
    Qt::Alignment alignment = Qt::AlignLeft;
    QString cleaned = text;
    const QRegularExpressionMatch match = declaration.match(cleaned);
    if (match.hasMatch()) {
        const QString word = match.captured(1);
        if (word == QLatin1String("center"))
            alignment = Qt::AlignHCenter | Qt::AlignVCenter;
        else if (word == QLatin1String("right"))
            alignment = Qt::AlignRight;
        cleaned.remove(match.capturedStart(), match.capturedLength());
    }
    cleaned.replace(QLatin1String("londrina"), QLatin1String("'Londrina Solid'"));
    return {cleaned, alignment};
}

AnnotationItem::AnnotationItem(QGraphicsItem* parent) : QGraphicsItem(parent) {}

QRectF AnnotationItem::boundingRect() const
{
    return QRectF(0, 0, m_size.width(), m_size.height());
}

void AnnotationItem::setText(const QString& text)
{
    const QPair<QString, Qt::Alignment> sanitized = sanitize_text(text);
    m_text = sanitized.first;
    m_alignment = sanitized.second;
}

void AnnotationItem::setBackgroungColorOver(const QColor& color)
{
    m_hoverBackgroundColor = color;
    if (color.isValid())
        setAcceptHoverEvents(true);
}

void AnnotationItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF bounds = boundingRect();
    const int w = qRound(bounds.width());
    const int h = qRound(bounds.height());
    const QColor transparent(Qt::transparent);
    // A fully transparent colour for the current state means no fill at all.
    const bool fill = m_hovered ? m_hoverBackgroundColor != transparent : m_backgroundColor != transparent;
    if (fill) {
        painter->save();
        painter->setPen(transparent);
        QPainterPath path;
        bv_add_round_rect(path, QRectF(1, 1, w - 2, h - 2), 0, 0);
        painter->setClipPath(path);
        // The background's alpha counts as the painter's opacity as well as
        // in the brush, also while the hover colour is shown.
        painter->setOpacity(m_backgroundColor.alphaF());
        // An invalid hover colour falls back to the normal background. With a background alpha of
        // 0.5 and a hover alpha of 0.8, the box is drawn at 0.4.
        const QColor brush = m_hovered && m_hoverBackgroundColor.isValid() ? m_hoverBackgroundColor : m_backgroundColor;
        painter->fillPath(path, QBrush(brush));
        painter->restore();
    }
    if (!m_text.isEmpty()) {
        QLabel label;
        label.setTextFormat(Qt::RichText);
        label.setText(m_text);
        label.setAlignment(m_alignment);
        label.setFixedSize(w, h);
        // Empty render flags leave out the label's window background, which would otherwise cover
        // the fill painted above.
        label.render(painter, QPoint(0, 0), QRegion(), QWidget::RenderFlags());
    }
}

void AnnotationItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    m_hovered = true;
    // The base handler calls update(), which repaints the box with the new state.
    QGraphicsItem::hoverEnterEvent(event);
}

void AnnotationItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    m_hovered = false;
    QGraphicsItem::hoverLeaveEvent(event);
}

void AnnotationItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_link.isValid())
        bv_open_link(m_link);
    event->accept();
}

} // namespace updater
} // namespace bvo
