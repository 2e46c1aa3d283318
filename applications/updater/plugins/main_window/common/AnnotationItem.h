#pragma once

#include <QColor>
#include <QGraphicsItem>
#include <QPair>
#include <QSize>
#include <QUrl>

namespace bvo {
namespace updater {

// The text of a carousel annotation made ready to show: its first CSS
// "text-align" declaration (left, right or center) is taken out and turned
// into the alignment, and the font family "londrina" is named in full.
QPair<QString, Qt::Alignment> sanitize_text(const QString& text);

// A box of rich text over a carousel picture, with a background colour,
// another one under the pointer, and a link opened when it is pressed.
// Presses never reach the items beneath.
class AnnotationItem : public QGraphicsItem
{
public:
    explicit AnnotationItem(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

    // The setters do not repaint: everything is set before the box shows.
    void setText(const QString& text);
    void setLink(const QUrl& link) { m_link = link; }
    void setSize(const QSize& size) { m_size = size; }
    void setBackgroungColor(const QColor& color) { m_backgroundColor = color; }
    // A valid colour makes the box follow the pointer.
    void setBackgroungColorOver(const QColor& color);

    QString text() const { return m_text; }
    Qt::Alignment alignment() const { return m_alignment; }

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    QSize m_size;
    QString m_text;
    Qt::Alignment m_alignment;
    QUrl m_link;
    QColor m_backgroundColor;
    QColor m_hoverBackgroundColor;
    bool m_hovered = false;
};

} // namespace updater
} // namespace bvo
