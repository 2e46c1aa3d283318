#pragma once

#include <bvo/updater/HostkitExport.h>

#include <QObject>
#include <QSize>
#include <QUrl>

class QGraphicsItem;

namespace bvo {
namespace updater {

// What a plug-in's scene needs of a video player, whatever plays the video.
class HOSTKIT_EXPORT AbstractVideoPlayer : public QObject
{
    Q_OBJECT

public:
    explicit AbstractVideoPlayer(QObject* parent = nullptr);

    // Prepares `url` for playback without starting it.
    virtual bool open(const QUrl& url) = 0;
    // Milliseconds.
    virtual int duration() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isPaused() const = 0;
    // Milliseconds.
    virtual int position() const = 0;
    virtual void setPosition(int milliseconds) = 0;
    virtual bool isMute() const = 0;
    virtual int volume() const = 0;
    // A new item showing the frames at `size`; the caller owns it and puts
    // it into its scene.
    virtual QGraphicsItem* createGraphicsItem(const QSize& size) = 0;

public slots:
    virtual void setVolume(int volume) = 0;
    virtual void toogleMute() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;

signals:
    void durationChanged(quint64 duration);
    void paused();
    void stopped();
};

} // namespace updater
} // namespace bvo
