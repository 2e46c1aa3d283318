#pragma once

#include <QColor>
#include <QImage>

namespace bvo {
namespace updater {

// The colour of the group at `index` of `count` groups; index -1 is the
// whole update.
QColor color_for_group(int index, int count);

// Multiplies the opaque parts of `image` by `color`; transparent parts stay.
QImage colorize(QImage image, const QColor& color);

} // namespace updater
} // namespace bvo
