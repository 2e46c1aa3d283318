#pragma once

#include "SkinnedButton.h"

#include <QFont>
#include <QPixmap>
#include <QSize>

namespace bvo {
namespace updater {

// The carousel's "Learn More" link button, whose arrows move back and
// forth while the pointer is on it.
class CarouselLearnMoreButton : public SkinnedButton
{
    Q_OBJECT

public:
    explicit CarouselLearnMoreButton(QGraphicsItem* parent = nullptr);

    void updateSize();
    // The face stretched to the text, with the text and the arrows moved by
    // |step| units.
    QPixmap createButton(const QPixmap& face, int step);
    int animationStep() const { return m_step; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

protected:
    void timerEvent(QTimerEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    int contentWidth() const;

    QPixmap m_arrows;
    int m_step = 0;
    int m_timerId = 0;
    QSize m_size = QSize(-1, -1);
};

} // namespace updater
} // namespace bvo
