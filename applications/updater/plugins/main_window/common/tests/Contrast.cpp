/*
 * Turns colours into a readability figure: channels are linearised, weighted into a luminance, and
 * two luminances form a ratio from 1 to 21, which worstContrast minimises over a rectangle of a
 * rendered image. changedArea can supply such a rectangle by comparing two renders.
 */
#include "Contrast.h"

#include <QtMath>

#include <algorithm>

namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : qPow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(const QColor& colour)
{
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double worstContrast(const QImage& ground, const QRect& area, const QColor& text)
{
    // Clipping keeps pixelColor inside the image. An area wholly outside it yields 1.0, so a
    // misplaced rectangle cannot pass as readable.
    const QRect inside = area & ground.rect();
    if (inside.isEmpty())
        return 1.0;
    // Black on white gives (1 + 0.05) / (0 + 0.05) = 21, the highest ratio, so pixels can only
    // lower it.
    double worst = 21.0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = ground.pixelColor(x, y);
            worst = std::min(worst, pixel.alpha() == 255 ? contrastRatio(pixel, text) : 1.0);
        }
    }
    return worst;
}

QRect changedArea(const QImage& with, const QImage& without)
{
    if (with.size() != without.size())
        return QRect();
    const QImage a = with.convertToFormat(QImage::Format_ARGB32);
    const QImage b = without.convertToFormat(QImage::Format_ARGB32);
    QRect area;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (rowA[x] != rowB[x])
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}
