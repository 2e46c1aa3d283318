/*
 * Builds the movie control bar: play and pause share one place, volume and mute another, the HD
 * button sits beside them and the volume slider opens below. The work is done in init() and not in
 * the inherited constructor, so the items exist only after that call. Clicks, hovering and slider
 * changes are all wired to slots and signals of the base class, which holds the playing logic.
 */
#include "QuenzoMoviePlayerController.h"

#include "QuenzoVolumeSlider.h"
#include "Resource.h"
#include "SkinnedButton.h"

namespace bvo {
namespace updater {

namespace {

// Loads the three state pictures by name: "play" gives btn_play_default.png, btn_play_over.png and
// btn_play_pressed.png. The spelling, including the capitals of "HD", is part of the file name.
SkinnedButton* playerButton(const QString& name, QGraphicsItem* parent)
{
    const QString path = QStringLiteral("theme/quenzo/player/btn_%1_%2.png");
    auto* button = new SkinnedButton(parent);
    button->setPixmap(SkinnedButton::Normal, resource<QPixmap>(path.arg(name, QStringLiteral("default"))));
    button->setPixmap(SkinnedButton::Hover, resource<QPixmap>(path.arg(name, QStringLiteral("over"))));
    button->setPixmap(SkinnedButton::Pressed, resource<QPixmap>(path.arg(name, QStringLiteral("pressed"))));
    return button;
}

} // namespace

// Meant to run once per controller: a second call would create another set of items and
// connections and overwrite the pointers to the first.
void QuenzoMoviePlayerController::init()
{
    m_background = resource<QPixmap>(QStringLiteral("theme/quenzo/player/background_player.png"));
    m_playButton = playerButton(QStringLiteral("play"), this);
    m_pauseButton = playerButton(QStringLiteral("pause"), this);
    m_hdButton = playerButton(QStringLiteral("HD"), this);
    m_volumeButton = playerButton(QStringLiteral("volume"), this);
    m_muteButton = playerButton(QStringLiteral("mute"), this);

    connect(m_playButton, &SkinnedButton::clicked, this, &QuenzoMoviePlayerController::playClicked);
    connect(m_pauseButton, &SkinnedButton::clicked, this, &QuenzoMoviePlayerController::pauseClicked);
    connect(m_volumeButton, &SkinnedButton::clicked, this, &QuenzoMoviePlayerController::toggleMute);
    // The slider opens when the pointer enters the volume button and closes when it enters a
    // neighbour: HD, pause or play.
    connect(m_volumeButton, &SkinnedButton::entered, this, &QuenzoMoviePlayerController::showSlider);
    connect(m_hdButton, &SkinnedButton::entered, this, &QuenzoMoviePlayerController::hideSlider);
    connect(m_pauseButton, &SkinnedButton::entered, this, &QuenzoMoviePlayerController::hideSlider);
    connect(m_playButton, &SkinnedButton::entered, this, &QuenzoMoviePlayerController::hideSlider);
    connect(m_muteButton, &SkinnedButton::clicked, this, &QuenzoMoviePlayerController::toggleMute);
    connect(m_hdButton, &SkinnedButton::clicked, this, &QuenzoMoviePlayerController::toggleHD);

    m_playButton->setPos(7, 5);
    m_playButton->setVisible(false);
    // Play and pause lie on top of each other, so only one should be visible. The bar starts with
    // pause showing, and likewise with volume rather than mute.
    m_pauseButton->setPos(m_playButton->pos());
    m_volumeButton->setPos(39, 5);
    m_volumeButton->setZValue(801);
    m_muteButton->setPos(m_volumeButton->pos());
    m_muteButton->setVisible(false);
    m_hdButton->setPos(71, 5);

    m_slider = new QuenzoVolumeSlider(this);
    m_slider->setBackground(resource<QPixmap>(QStringLiteral("theme/quenzo/player/volume_background.png")));
    // The handle is a child item of the slider, so it moves and hides with it.
    auto* handle = new QGraphicsPixmapItem(resource<QPixmap>(QStringLiteral("theme/quenzo/player/volume_btn.png")), m_slider);
    m_slider->setHandle(handle);
    m_slider->setSliderPos();
    m_slider->setAcceptHoverEvents(true);
    handle->setAcceptHoverEvents(true);
    const QRectF volume = m_volumeButton->boundingRect();
    // Centres the slider under the volume button: with a button 24 wide and a slider 20 wide, x is
    // 39 + 12 - 10 = 41.
    m_slider->setPos(m_volumeButton->x() + volume.width() / 2 - m_slider->boundingRect().width() / 2, 40);
    m_slider->setVisible(false);

    connect(m_slider, &VolumeSlider::volumeChanged, this, &QuenzoMoviePlayerController::volumeChanged);
    // Muting has four sources, two buttons and two slider signals, and each of them ends in
    // toggleMute.
    connect(m_slider, &VolumeSlider::muted, this, &QuenzoMoviePlayerController::toggleMute);
    connect(m_slider, &VolumeSlider::unmuted, this, &QuenzoMoviePlayerController::toggleMute);
    setAcceptHoverEvents(true);
}

} // namespace updater
} // namespace bvo
