/*
 * Maps a group's place in the update to a fixed colour and tints pictures with it. The bar, the
 * steps and the tags pass the same index and count, so the parts that belong to one group match.
 */
#include "ProgressColors.h"

#include <QBitmap>
#include <QPainter>

namespace bvo {
namespace updater {

namespace {

const char* const FILLING_COLORS[] = { "#f67a00", "#fac934", "#a7da23" };
const int kFillingColorCount = 3;

} // namespace

QColor color_for_group(int index, int count)
{
    if (index == -1)
        return QColor(QLatin1String(FILLING_COLORS[2]));
    // One group is green, two are both yellow; more cycle through all three.
    if (count == 1 || count == 2)
        return QColor(QLatin1String(FILLING_COLORS[3 - count]));
    return QColor(QLatin1String(FILLING_COLORS[index % kFillingColorCount]));
}

QImage colorize(QImage image, const QColor& color)
{
    // Taken before the painter opens on the image; it limits the fill to the opaque pixels.
    const QBitmap mask = QBitmap::fromImage(image.createAlphaMask(Qt::MonoOnly));
    QPainter painter(&image);
    painter.setPen(color);
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.setClipRegion(QRegion(mask));
    painter.fillRect(image.rect(), color);
    painter.end();
    return image;
}

} // namespace updater
} // namespace bvo
