/*
 * Draws two ornament pixmaps around a button that stays a real child item, and re-emits the
 * button's click as its own, so users of the frame need not reach inside.
 */
#include "FancySkinnedButton.h"

#include "SkinnedButton.h"

#include <QPainter>

namespace bvo {
namespace updater {

FancySkinnedButton::FancySkinnedButton(SkinnedButton* button, const QPixmap& left, const QPixmap& right,
                                       QGraphicsItem* parent)
    : QGraphicsItem(parent), m_button(button), m_left(left), m_right(right)
{
    connect(m_button, &SkinnedButton::clicked, this, &FancySkinnedButton::clicked);
    m_button->setParentItem(this);
    m_button->setParent(this);
    m_button->setPos(m_left.width() + 1, 0);
}

QRectF FancySkinnedButton::boundingRect() const
{
    // With ornaments 10 and 12 wide and a button 100 wide, the frame is 122 wide, the button
    // starts at 11 and the right ornament at 110.
    const QRectF b = m_button->boundingRect();
    const int height = qMax(qMax(m_left.height(), m_right.height()), qRound(b.height()));
    return QRectF(0, 0, m_left.width() + b.width() + m_right.width(), height);
}

void FancySkinnedButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->drawPixmap(0, 0, m_left);
    painter->drawPixmap(int(m_left.width() + m_button->boundingRect().width()), 0, m_right);
}

} // namespace updater
} // namespace bvo
