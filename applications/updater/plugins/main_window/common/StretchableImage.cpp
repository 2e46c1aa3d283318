/*
 * Widens an image by drawing its left slice, repeating its middle column and then drawing its
 * right slice.
 */
#include "StretchableImage.h"

#include <QPainter>

namespace bvo {
namespace updater {

StretchableImage::StretchableImage(const QPixmap& image, Qt::Orientation orientation)
    : m_image(image), m_orientation(orientation)
{
}

QPixmap StretchableImage::stretch(int size) const
{
    if (m_orientation != Qt::Horizontal || size <= 0 || m_image.isNull())
        return QPixmap();
    const int w = m_image.width();
    const int h = m_image.height();
    // A width of 101 splits into 50, 1 and 50, a width of 100 into 49, 2 and 49.
    const int middle = w % 2 ? 1 : 2;
    const int side = (w - middle) / 2;
    const int right = w - side - middle;

    QPixmap result(size, h);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setOpacity(1.0);
    painter.drawPixmap(0, 0, m_image, 0, 0, side, h);
    for (int x = side; x <= size - side - 1; x += middle)
        painter.drawPixmap(x, 0, m_image, side, 0, middle, h);
    // Drawn last because a two-wide tile may overrun by one column: widening 100 to 141 puts the
    // last tile at 91 and this slice at 92.
    painter.drawPixmap(size - right, 0, m_image, side + middle, 0, right, h);
    return result;
}

} // namespace updater
} // namespace bvo
