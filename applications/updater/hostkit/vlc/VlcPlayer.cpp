/*
 * Plays one media at a time through a libvlc media player, using the function table of a
 * VlcInstance that must outlive it. open() creates the media, play() starts it, and stop() ends
 * playback, detaches the frame target and releases the media; open() and the destructor both rely
 * on stop() for their clean-up. Status travels by polling: a timer calls checkStatus(), which
 * compares the library's state with the last one seen and emits the signals. Frames bypass this
 * class and go from the library's callbacks straight to the graphics item set as target.
 */
#include <bvo/updater/vlc/VlcPlayer.h>

#include "VlcFunctions.h"

#include <bvo/updater/vlc/VlcInstance.h>
#include <bvo/updater/vlc/VlcVideoGraphicsItem.h>

#include <vornik/Logger.h>

#include <QDir>
#include <QMetaEnum>
#include <QTimer>

namespace bvo {
namespace updater {

namespace {

const int kPollIntervalMs = 1000;

} // namespace

VlcPlayer::VlcPlayer(VlcInstance* instance, QObject* parent)
    : AbstractVideoPlayer(parent)
    , m_instance(instance)
    , m_poll(new QTimer(this))
{
    const VlcFunctions& vlc = m_instance->functions();
    m_player = vlc.libvlc_media_player_new(m_instance->vlc());
    if (m_player) {
        // Keeps libvlc from handling keys and mouse clicks on the video itself.
        vlc.libvlc_video_set_key_input(m_player, 0);
        vlc.libvlc_video_set_mouse_input(m_player, 0);
    }
    connect(m_poll, &QTimer::timeout, this, &VlcPlayer::checkStatus);
    m_poll->start(kPollIntervalMs);
}

VlcPlayer::~VlcPlayer()
{
    // Playback has to end and the media be released before the player handle goes.
    stop();
    if (m_player)
        m_instance->functions().libvlc_media_player_release(m_player);
}

// Tests and clears in one go: a pending library message yields true once. Methods that ignore the
// result call it just to drop the message, so that a later open() does not mistake it for its own
// failure.
bool VlcPlayer::error() const
{
    const VlcFunctions& vlc = m_instance->functions();
    if (!vlc.libvlc_errmsg())
        return false;
    vlc.libvlc_clearerr();
    return true;
}

VlcPlayer::State VlcPlayer::state() const
{
    if (!m_player)
        return Idle;
    const VlcFunctions& vlc = m_instance->functions();
    // The library hands out a new reference to the media it plays.
    libvlc_media_t* media = vlc.libvlc_media_player_get_media(m_player);
    if (!media)
        return Idle;
    // Only the presence of media matters, so the reference is returned at once. Without this,
    // every poll would leak one.
    vlc.libvlc_media_release(media);
    // Casts the library's number directly, so the values of State must stay equal to those of
    // libvlc_state_t.
    return State(vlc.libvlc_media_player_get_state(m_player));
}

bool VlcPlayer::open(const QUrl& url)
{
    // Releases the previous media, since m_media is overwritten below and holds the only record of
    // that reference.
    if (m_media)
        stop();
    const VlcFunctions& vlc = m_instance->functions();
    const QString localFile = url.toLocalFile();
    // toLocalFile() gives a null string for a URL that is not a file, which selects the location
    // call. The temporary byte arrays live only until the end of each statement, so their
    // constData() must not be stored.
    if (localFile.isNull())
        m_media = vlc.libvlc_media_new_location(m_instance->vlc(), url.toEncoded().constData());
    else
        m_media = vlc.libvlc_media_new_path(m_instance->vlc(), QDir::toNativeSeparators(localFile).toLocal8Bit().constData());
    if (!m_media || error())
        return false;
    vlc.libvlc_media_player_set_media(m_player, m_media);
    return !error();
}

int VlcPlayer::duration() const
{
    const int length = int(m_instance->functions().libvlc_media_player_get_length(m_player));
    error();
    return length;
}

bool VlcPlayer::isPlaying() const
{
    return state() == Playing;
}

bool VlcPlayer::isPaused() const
{
    return state() == Paused;
}

int VlcPlayer::position() const
{
    return int(m_instance->functions().libvlc_media_player_get_time(m_player));
}

void VlcPlayer::setPosition(int milliseconds)
{
    m_instance->functions().libvlc_media_player_set_time(m_player, milliseconds);
    error();
}

bool VlcPlayer::isMute() const
{
    return m_player && m_instance->functions().libvlc_audio_get_mute(m_player) != 0;
}

int VlcPlayer::volume() const
{
    return m_player ? m_instance->functions().libvlc_audio_get_volume(m_player) : -1;
}

QGraphicsItem* VlcPlayer::createGraphicsItem(const QSize& size)
{
    return new VlcVideoGraphicsItem(this, size);
}

void VlcPlayer::setFrameTarget(VlcVideoGraphicsItem* item)
{
    if (!m_player)
        return;
    m_frameTarget = item;
    // The item pointer comes back to the callbacks as void* and is cast to VlcVideoGraphicsItem*.
    // It has to be passed as exactly that type, not as a base class pointer, or the cast would
    // give a wrong address.
    if (item)
        m_instance->functions().libvlc_video_set_callbacks(m_player, &updater::lock, &updater::unlock, &updater::display, item);
    else
        m_instance->functions().libvlc_video_set_callbacks(m_player, nullptr, nullptr, nullptr, nullptr);
}

void VlcPlayer::setVolume(int volume)
{
    if (m_player)
        m_instance->functions().libvlc_audio_set_volume(m_player, volume);
    error();
}

void VlcPlayer::toogleMute()
{
    if (m_player)
        m_instance->functions().libvlc_audio_toggle_mute(m_player);
}

void VlcPlayer::play()
{
    if (!m_player || !m_media)
        return;
    m_instance->functions().libvlc_media_player_play(m_player);
    error();
}

void VlcPlayer::pause()
{
    const VlcFunctions& vlc = m_instance->functions();
    // libvlc_media_player_pause toggles, so a second call resumes playback.
    if (m_player && vlc.libvlc_media_player_can_pause(m_player))
        vlc.libvlc_media_player_pause(m_player);
    error();
}

// Blocks until playback has ended and emits nothing itself; stopped() follows from a later poll
// that sees the new state. A caller must not hold the item's frame lock, because the video thread
// may need it to finish.
void VlcPlayer::stop()
{
    if (!m_player)
        return;
    const VlcFunctions& vlc = m_instance->functions();
    setFrameTarget(nullptr);
    // Returns once the video thread has ended: no frame callback runs after.
    vlc.libvlc_media_player_stop(m_player);
    if (m_media) {
        vlc.libvlc_media_release(m_media);
        m_media = nullptr;
    }
}

void VlcPlayer::checkStatus()
{
    const State current = state();
    if (current != m_lastState) {
        // Stored before the signal goes out, so each change is announced once, however long the
        // player stays in the new state.
        m_lastState = current;
        if (current == Stopped || current == Ended) {
            BV_LOG(0, QStringLiteral("Stopped"));
            emit stopped();
        }
        bvLog(0) << "State Changed" << QMetaEnum::fromType<State>().valueToKey(current);
    }
    if (current == Playing) {
        const qint64 length = duration();
        // The length may become known only after playback has begun, so it is compared on each
        // poll while playing and announced when it differs.
        if (length != m_lastDuration) {
            m_lastDuration = length;
            emit durationChanged(quint64(length));
        }
    }
}

} // namespace updater
} // namespace bvo
