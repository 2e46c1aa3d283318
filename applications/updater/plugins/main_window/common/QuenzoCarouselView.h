#pragma once

#include "CarouselView.h"

namespace bvo {
namespace updater {

// The carousel in the game's look: arrows on the sides, the learn-more
// button in the lower right corner and the big play button in the middle.
class QuenzoCarouselView : public CarouselView
{
    Q_OBJECT

public:
    explicit QuenzoCarouselView(QObject* parent = nullptr);

protected:
    MoviePlayerController* createMoviePlayerController() override;
};

} // namespace updater
} // namespace bvo
