#pragma once

class QPainterPath;
class QRectF;

namespace bvo {
namespace updater {

// Adds to `path` the rounded rectangle whose corner radii are xRnd and yRnd
// per cent of half its width and height, clamped to 99 as the old
// percentage form did; 0 or less gives square corners.
void bv_add_round_rect(QPainterPath& path, const QRectF& rect, int xRnd, int yRnd);

} // namespace updater
} // namespace bvo
