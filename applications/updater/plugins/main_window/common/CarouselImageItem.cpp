/*
 * Shows a picture and, when its slot is triggered, passes the picture's link to bv_open_link
 * unless the link is invalid or empty.
 */
#include "CarouselImageItem.h"

#include "LinkGate.h"

namespace bvo {
namespace updater {

CarouselImageItem::CarouselImageItem(const QPixmap& pixmap, const QUrl& url, QGraphicsItem* parent)
    : QGraphicsPixmapItem(pixmap, parent), m_url(url)
{
}

void CarouselImageItem::urlButtonClicked()
{
    if (m_url.isValid() && !m_url.isEmpty())
        bv_open_link(m_url);
}

} // namespace updater
} // namespace bvo
