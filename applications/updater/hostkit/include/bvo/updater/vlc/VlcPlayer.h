#pragma once

#include <bvo/updater/HostkitExport.h>
#include <bvo/updater/vlc/AbstractVideoPlayer.h>

struct libvlc_media_t;
struct libvlc_media_player_t;
class QTimer;

namespace bvo {
namespace updater {

class VlcInstance;
class VlcVideoGraphicsItem;

// A video player on the media library. Create it only on a loaded instance;
// a poll announces state changes once a second.
class HOSTKIT_EXPORT VlcPlayer : public AbstractVideoPlayer
{
    Q_OBJECT

public:
    enum State { Idle = 0, Opening, Buffering, Playing, Paused, Stopped, Ended, Error };
    Q_ENUM(State)

    explicit VlcPlayer(VlcInstance* instance, QObject* parent = nullptr);
    ~VlcPlayer() override;

    libvlc_media_player_t* vlc() const { return m_player; }
    VlcInstance* instance() const { return m_instance; }
    // Whether the library had an error pending; clears it.
    bool error() const;
    State state() const;

    bool open(const QUrl& url) override;
    int duration() const override;
    bool isPlaying() const override;
    bool isPaused() const override;
    int position() const override;
    void setPosition(int milliseconds) override;
    bool isMute() const override;
    int volume() const override;
    QGraphicsItem* createGraphicsItem(const QSize& size) override;

    // The item the frames are drawn into, or null.
    VlcVideoGraphicsItem* frameTarget() const { return m_frameTarget; }
    // Makes `item` the frame target (null detaches the frame callbacks).
    void setFrameTarget(VlcVideoGraphicsItem* item);

public slots:
    void setVolume(int volume) override;
    void toogleMute() override;
    void play() override;
    void pause() override;
    void stop() override;

private slots:
    void checkStatus();

private:
    libvlc_media_t* m_media = nullptr; // owned
    libvlc_media_player_t* m_player = nullptr; // owned
    VlcInstance* m_instance; // not owned
    VlcVideoGraphicsItem* m_frameTarget = nullptr; // not owned
    QTimer* m_poll; // Qt child
    int m_lastState = Idle;
    qint64 m_lastDuration = 0;
};

} // namespace updater
} // namespace bvo
