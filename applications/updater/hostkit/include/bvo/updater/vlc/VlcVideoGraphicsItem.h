#pragma once

#include <bvo/updater/HostkitExport.h>

#include <QGraphicsItem>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <cstdarg>

namespace bvo {
namespace updater {

class VlcPlayer;

// A scene item the media library draws its frames into. It becomes its
// player's frame target when made; destroying it while it still is stops
// the player first, so no frame is ever written into a deleted image.
class HOSTKIT_EXPORT VlcVideoGraphicsItem : public QObject, public QGraphicsItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    VlcVideoGraphicsItem(VlcPlayer* player, const QSize& size);
    ~VlcVideoGraphicsItem() override;

    // Makes a black frame of the item's size and registers the frame
    // callbacks and format with the player again.
    void onChange();

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QRectF boundingRect() const override;
    bool event(QEvent* event) override;

private:
    friend void* lock(void* item, void** planes);
    friend void unlock(void* item, void* picture, void* const* planes);

    QSize m_size;
    QMutex m_frameLock;
    QImage m_frame;
    QPointer<VlcPlayer> m_player;
};

// The frame callbacks the media library calls on its video thread, with the
// item as their opaque value.
HOSTKIT_EXPORT void* lock(void* item, void** planes);
HOSTKIT_EXPORT void unlock(void* item, void* picture, void* const* planes);
HOSTKIT_EXPORT void display(void* item, void* picture);
// A log callback for the library's messages; nothing registers it.
HOSTKIT_EXPORT void log_vlc(void* data, int level, const char* format, va_list arguments);

} // namespace updater
} // namespace bvo
