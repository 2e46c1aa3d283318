#pragma once

#include "MoviePlayerController.h"

namespace bvo {
namespace updater {

// The movie control bar in the game's look.
class QuenzoMoviePlayerController : public MoviePlayerController
{
    Q_OBJECT

public:
    using MoviePlayerController::MoviePlayerController;

    void init() override;

    // The bar's items, for the carousel view and the tests.
    SkinnedButton* playButton() const { return m_playButton; }
    SkinnedButton* pauseButton() const { return m_pauseButton; }
    SkinnedButton* hdButton() const { return m_hdButton; }
    SkinnedButton* volumeButton() const { return m_volumeButton; }
    SkinnedButton* muteButton() const { return m_muteButton; }
    VolumeSlider* slider() const { return m_slider; }
};

} // namespace updater
} // namespace bvo
