#pragma once

#include <QGraphicsItem>

namespace bvo {
namespace updater {

// A 20 x 20 pie showing the part of a progress still to come: white from
// twelve o'clock counter-clockwise, inside a gray ring.
class ProgressDisc : public QGraphicsItem
{
public:
    explicit ProgressDisc(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

    // A fraction from 0 to 1.
    void setProgress(double progress);

private:
    double m_progress = 1.0;
};

} // namespace updater
} // namespace bvo
