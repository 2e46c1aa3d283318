#include <bvo/updater/vlc/AbstractVideoPlayer.h>

namespace bvo {
namespace updater {

AbstractVideoPlayer::AbstractVideoPlayer(QObject* parent)
    : QObject(parent)
{
}

} // namespace updater
} // namespace bvo
