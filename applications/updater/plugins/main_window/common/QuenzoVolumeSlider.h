#pragma once

#include "VolumeSlider.h"

namespace bvo {
namespace updater {

// The game skin's volume slider.
class QuenzoVolumeSlider : public VolumeSlider
{
    Q_OBJECT

public:
    using VolumeSlider::VolumeSlider;
};

} // namespace updater
} // namespace bvo
