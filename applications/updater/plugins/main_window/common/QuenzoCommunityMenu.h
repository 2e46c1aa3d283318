#pragma once

#include "CommunityMenu.h"

namespace bvo {
namespace updater {

// The community menu in the game's look: link-coloured text on the
// carousel link faces.
class QuenzoCommunityMenu : public CommunityMenu
{
    Q_OBJECT

public:
    explicit QuenzoCommunityMenu(QGraphicsItem* parent = nullptr);

protected:
    SkinnedButton* createButton() override;
};

} // namespace updater
} // namespace bvo
