#pragma once

namespace bvo {
namespace osmero {
class Progress;
}

namespace updater {

// What the windows need of a progress display.
class IProgressBar
{
public:
    virtual ~IProgressBar() = default;
    // `showSizes` asks for the groups' sizes instead of their times.
    virtual void setProgress(const bvo::osmero::Progress& progress, bool showSizes) = 0;
    virtual void setError(bool) {}
    virtual void setVisible(bool visible) = 0;
};

} // namespace updater
} // namespace bvo
