/*
 * Supplies the skinned buttons for the inherited community menu, which decides when to create them
 * and what they say.
 */
#include "QuenzoCommunityMenu.h"

#include "Resource.h"
#include "SkinnedButton.h"

namespace bvo {
namespace updater {

QuenzoCommunityMenu::QuenzoCommunityMenu(QGraphicsItem* parent) : CommunityMenu(parent) {}

// Returns a new button that is a child of this menu. Only the normal and hover states get a
// picture; the pressed state gets just a text colour.
SkinnedButton* QuenzoCommunityMenu::createButton()
{
    auto* button = new SkinnedButton(this);
    button->setTextColor(QColor(147, 237, 220), SkinnedButton::Normal);
    button->setTextColor(Qt::white, SkinnedButton::Hover);
    button->setTextColor(Qt::white, SkinnedButton::Pressed);
    button->setTextFont(QFont(QStringLiteral("Zag Bold"), 12));
    button->setPixmap(SkinnedButton::Normal, resource<QPixmap>(QStringLiteral("theme/quenzo/btn_carousel_link_default.png")));
    button->setPixmap(SkinnedButton::Hover, resource<QPixmap>(QStringLiteral("theme/quenzo/btn_carousel_link_over.png")));
    return button;
}

} // namespace updater
} // namespace bvo
