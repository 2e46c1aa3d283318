#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// How readable a text is on the pixels under it, as WCAG 2 measures it:
// the relative luminance of an sRGB colour and the ratio
// (L1 + 0.05) / (L2 + 0.05) of the lighter to the darker luminance.

double relativeLuminance(const QColor& colour);
double contrastRatio(const QColor& a, const QColor& b);

// The lowest ratio between `text` and any pixel of `ground` inside `area`:
// a text reads only as well as its worst spot. A pixel that is not opaque
// counts as unreadable (ratio 1), since what would show through is unknown.
double worstContrast(const QImage& ground, const QRect& area, const QColor& text);

// The bounding box of the pixels that differ between two images of one
// size: where an item drew, given renders with and without it.
QRect changedArea(const QImage& with, const QImage& without);
