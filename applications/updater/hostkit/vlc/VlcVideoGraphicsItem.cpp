/*
 * Shows the player's video as a graphics item. The library's video thread draws each frame into
 * m_frame between lock() and unlock(), and unlock() posts an event that makes the item's own
 * thread repaint. m_frameLock guards the image on both sides, so paint() never sees a half-written
 * frame. The item registers itself as the player's frame target and stops the player before its
 * image is destroyed.
 */
#include <bvo/updater/vlc/VlcVideoGraphicsItem.h>

#include "VlcFunctions.h"

#include <bvo/updater/vlc/VlcInstance.h>
#include <bvo/updater/vlc/VlcPlayer.h>

#include <vornik/Logger.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMutexLocker>
#include <QPainter>

#include <cstdio>

namespace bvo {
namespace updater {

namespace {

// One event per frame asks the GUI thread to repaint.
const QEvent::Type kFrameReadyEvent = QEvent::User;
const int kBytesPerPixel = 4;

} // namespace

VlcVideoGraphicsItem::VlcVideoGraphicsItem(VlcPlayer* player, const QSize& size)
    : m_size(size)
    , m_player(player)
{
    onChange();
}

// Stops the player only while this item is still its target, so destroying a replaced item leaves
// playback alone. The frame lock must not be held here: stop() waits for the video thread, which
// may itself be waiting in lock().
VlcVideoGraphicsItem::~VlcVideoGraphicsItem()
{
    // The library keeps drawing into the target until the player stops.
    if (m_player && m_player->frameTarget() == this)
        m_player->stop();
}

void VlcVideoGraphicsItem::onChange()
{
    QMutexLocker locker(&m_frameLock);
    m_frame = QImage(m_size, QImage::Format_ARGB32_Premultiplied);
    m_frame.fill(Qt::black);
    if (!m_player)
        return;
    m_player->setFrameTarget(this);
    // The size and pitch must match m_frame, since the library writes straight into its memory.
    // For a 64 by 48 image a row is 64 * 4 = 256 bytes.
    m_player->instance()->functions().libvlc_video_set_format(m_player->vlc(), "RV32", unsigned(m_frame.width()),
                                                              unsigned(m_frame.height()),
                                                              unsigned(m_frame.width() * kBytesPerPixel));
}

void VlcVideoGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    QMutexLocker locker(&m_frameLock);
    if (!m_frame.isNull())
        painter->drawImage(0, 0, m_frame);
}

QRectF VlcVideoGraphicsItem::boundingRect() const
{
    return QRectF(0, 0, m_size.width(), m_size.height());
}

bool VlcVideoGraphicsItem::event(QEvent* event)
{
    if (event->type() != kFrameReadyEvent)
        return QObject::event(event);
    // An empty rectangle asks for a repaint of the whole item.
    update(QRectF());
    event->accept();
    return true;
}

// Takes the mutex that unlock() releases, so the two must stay paired. The null return is the
// picture handle, which neither unlock() nor display() reads.
void* lock(void* item, void** planes)
{
    auto* target = static_cast<VlcVideoGraphicsItem*>(item);
    target->m_frameLock.lock();
    planes[0] = target->m_frame.bits();
    return nullptr;
}

void unlock(void* item, void*, void* const*)
{
    auto* target = static_cast<VlcVideoGraphicsItem*>(item);
    target->m_frameLock.unlock();
    // Posting is allowed from any thread and the event queue takes ownership of the event. It is
    // delivered in the item's thread, where update() may be called.
    QCoreApplication::postEvent(target, new QEvent(kFrameReadyEvent));
}

void display(void*, void*)
{
}

void log_vlc(void*, int level, const char* format, va_list arguments)
{
    int loggerLevel = 0;
    switch (level) {
    case 2: loggerLevel = 3; break;
    case 3: loggerLevel = 4; break;
    case 4: loggerLevel = 5; break;
    default: break;
    }
    va_list copy;
    // Formatting consumes an argument list, so the measuring pass works on a copy and the writing
    // pass on the original.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    QByteArray message(qMax(length, 0), '\0');
    // "decoder 42%" measures 11, so the array holds 11 bytes and 12 are offered to vsnprintf. The
    // extra one is the terminator QByteArray keeps behind its data. A failed measurement gives a
    // negative length and logs an empty message.
    if (length > 0)
        std::vsnprintf(message.data(), size_t(length) + 1, format, arguments);
    Logger::instance().log(QString::fromLocal8Bit(message), "[VLC LIBRARY]", "", 0, loggerLevel);
}

} // namespace updater
} // namespace bvo
