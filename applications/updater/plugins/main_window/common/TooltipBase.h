#pragma once

#include <QColor>
#include <QGraphicsRectItem>
#include <QObject>

namespace bvo {
namespace updater {

// A translucent rounded panel: fills its rectangle, inset by one unit, in
// `color` at the fill opacity `opacity`, with corners that look circular
// whatever the panel's proportions. The setters store only; `opacity` is
// the fill's, not the item's.
class TooltipBase : public QObject, public QGraphicsRectItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(int radius READ radius WRITE setRadius)
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)

public:
    TooltipBase();

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

    // The x and y roundness (per cent) of the corners of a box of that size.
    static QPair<int, int> roundness(const QSizeF& size, int radius);

public slots:
    QColor color() const { return m_color; }
    void setColor(const QColor& color) { m_color = color; }
    int radius() const { return m_radius; }
    void setRadius(int radius) { m_radius = radius; }
    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity) { m_opacity = opacity; }

private:
    QColor m_color = Qt::black;
    int m_radius = 15;
    qreal m_opacity = 0.75;
};

} // namespace updater
} // namespace bvo
