/*
 * Turns button clicks into play, pause, volume and HD signals, and keeps its state in which button
 * of a pair is visible. The play and pause buttons swap places, as do volume and mute. init() must
 * have filled the pointers before any other call that uses them, since they are dereferenced
 * unchecked.
 */
#include "MoviePlayerController.h"

#include "SkinnedButton.h"
#include "VolumeSlider.h"

#include <QGraphicsSceneHoverEvent>
#include <QPainter>

namespace bvo {
namespace updater {

MoviePlayerController::MoviePlayerController(QGraphicsItem* parent) : QGraphicsItem(parent) {}

QRectF MoviePlayerController::boundingRect() const
{
    return QRectF(-10, -10, 120, 100);
}

void MoviePlayerController::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->drawPixmap(0, 0, m_background);
}

void MoviePlayerController::setVolume(double volume)
{
    m_slider->setVolume(volume);
}

void MoviePlayerController::show()
{
    m_slider->setVisible(false);
    setVisible(true);
}

void MoviePlayerController::hide()
{
    setVisible(false);
}

void MoviePlayerController::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    // Leaving the bar closes the pop-up slider, so it does not stay open unattended.
    m_slider->setVisible(false);
    event->accept();
}

void MoviePlayerController::playClicked()
{
    m_pauseButton->setVisible(true);
    m_playButton->setVisible(false);
    emit play();
}

void MoviePlayerController::pauseClicked()
{
    m_pauseButton->setVisible(false);
    m_playButton->setVisible(true);
    emit pause();
}

void MoviePlayerController::toggleMute()
{
    // A visible mute button means the sound is off. The slider is not moved by muting: at 0.6,
    // muting emits 0.0 and the next click emits 0.6 again.
    if (m_muteButton->isVisible()) {
        m_muteButton->setVisible(false);
        m_volumeButton->setVisible(true);
        emit volumeChanged(m_slider->volume());
    } else {
        m_muteButton->setVisible(true);
        m_volumeButton->setVisible(false);
        emit volumeChanged(0.0);
    }
}

void MoviePlayerController::toggleHD()
{
    // Each click alternates the button's resting look.
    m_hdButton->swap(SkinnedButton::Normal, SkinnedButton::Pressed);
    emit hdToggled();
    // Switching also resumes a paused video: listeners get hdToggled() first, then play(), and the
    // pause button shows.
    playClicked();
}

void MoviePlayerController::showSlider()
{
    m_slider->setVisible(true);
}

void MoviePlayerController::hideSlider()
{
    m_slider->setVisible(false);
}

} // namespace updater
} // namespace bvo
