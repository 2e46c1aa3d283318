/*
 * Stacks two skinned buttons in one place and shows one at a time, so that together they look like
 * a single two-state button. Signals of both are passed on as this item's own, so a listener need
 * not know which one is showing. A click does not change the look: the owner has to call
 * showDown() or showUp().
 */
#include "QuenzoCommunityMenuDropDownButton.h"

#include "Resource.h"
#include "SkinnedButton.h"

namespace bvo {
namespace updater {

QuenzoCommunityMenuDropDownButton::QuenzoCommunityMenuDropDownButton()
{
    m_down = createButton(QStringLiteral("theme/quenzo/qzlogo/btn_quenzo_selected_default.png"),
                          QStringLiteral("theme/quenzo/qzlogo/btn_quenzo_selected_over.png"),
                          QStringLiteral("theme/quenzo/qzlogo/btn_quenzo_selected_pressed.png"));
    m_up = createButton(QStringLiteral("theme/quenzo/qzlogo/btn_quenzo_default.png"),
                        QStringLiteral("theme/quenzo/qzlogo/btn_quenzo_over.png"),
                        QStringLiteral("theme/quenzo/qzlogo/btn_quenzo_over_pressed.png"));
    // Starts in the down look, the one for a closed menu.
    m_up->setVisible(false);
}

SkinnedButton* QuenzoCommunityMenuDropDownButton::createButton(const QString& normal, const QString& hover,
                                                               const QString& pressed)
{
    auto* button = new SkinnedButton(this);
    button->setPixmap(SkinnedButton::Normal, resource<QPixmap>(normal));
    button->setPixmap(SkinnedButton::Hover, resource<QPixmap>(hover));
    button->setPixmap(SkinnedButton::Pressed, resource<QPixmap>(pressed));
    connect(button, &SkinnedButton::clicked, this, &QuenzoCommunityMenuDropDownButton::clicked);
    connect(button, &SkinnedButton::entered, this, &QuenzoCommunityMenuDropDownButton::entered);
    connect(button, &SkinnedButton::leaved, this, &QuenzoCommunityMenuDropDownButton::leaved);
    return button;
}

// Only the down button is measured, whichever of the two is showing.
QRectF QuenzoCommunityMenuDropDownButton::boundingRect() const
{
    return m_down->boundingRect();
}

// Draws nothing itself; the child buttons paint themselves.
void QuenzoCommunityMenuDropDownButton::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) {}

void QuenzoCommunityMenuDropDownButton::showDown()
{
    // Hides the other button first, so the two are not visible together.
    m_up->setVisible(false);
    m_down->setVisible(true);
}

void QuenzoCommunityMenuDropDownButton::showUp()
{
    m_down->setVisible(false);
    m_up->setVisible(true);
}

} // namespace updater
} // namespace bvo
