#pragma once

#include <QPixmap>

namespace bvo {
namespace updater {

// Three-slice stretcher: the left and right slices keep their size, the
// middle column (one wide for an odd width, two for an even one) repeats.
class StretchableImage
{
public:
    StretchableImage(const QPixmap& image, Qt::Orientation orientation);

    // The image brought to `size` along the orientation; only horizontal
    // stretching exists, a vertical image gives a null pixmap.
    QPixmap stretch(int size) const;

private:
    QPixmap m_image;
    Qt::Orientation m_orientation;
};

} // namespace updater
} // namespace bvo
