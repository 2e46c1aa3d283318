#pragma once

#include <QGraphicsItem>
#include <QObject>
#include <QPixmap>

namespace bvo {
namespace updater {

class SkinnedButton;

// A SkinnedButton framed by a left and a right ornament. The button sits
// one unit after the left ornament and covers the first column of the
// right one; mouse and hover events go to the button.
class FancySkinnedButton : public QObject, public QGraphicsItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    // Takes the button as its child item and QObject child.
    FancySkinnedButton(SkinnedButton* button, const QPixmap& left, const QPixmap& right,
                       QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

    SkinnedButton* button() const { return m_button; }

signals:
    void clicked();

private:
    SkinnedButton* m_button; // a child
    QPixmap m_left;
    QPixmap m_right;
};

} // namespace updater
} // namespace bvo
