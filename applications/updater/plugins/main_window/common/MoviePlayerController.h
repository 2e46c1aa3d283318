#pragma once

#include <QGraphicsItem>
#include <QObject>
#include <QPixmap>

namespace bvo {
namespace updater {

class SkinnedButton;
class VolumeSlider;

// The control bar of a carousel video: play and pause, mute and volume with
// a pop-up slider, and an HD switch. It only shows and emits what the user
// asks for; the carousel view turns the signals into player calls. A skin
// builds the bar in init().
class MoviePlayerController : public QObject, public QGraphicsItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    explicit MoviePlayerController(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

    // Creates the buttons and the slider; called once, right after
    // construction.
    virtual void init() = 0;

    // Hands the value to the slider, with the signals that follow.
    void setVolume(double volume);

signals:
    // 0 while muted, else the slider's value.
    void volumeChanged(double volume);
    void play();
    void pause();
    void hdToggled();

public slots:
    // Shows the bar with its slider hidden.
    void show();
    void hide();

protected:
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

protected slots:
    void pauseClicked();
    void playClicked();
    void toggleMute();
    void toggleHD();
    void showSlider();
    void hideSlider();

protected:
    // Filled in by init(); all are child items of the bar.
    QPixmap m_background;
    SkinnedButton* m_playButton = nullptr;
    SkinnedButton* m_pauseButton = nullptr;
    SkinnedButton* m_hdButton = nullptr;
    SkinnedButton* m_volumeButton = nullptr;
    SkinnedButton* m_muteButton = nullptr;
    VolumeSlider* m_slider = nullptr;
};

} // namespace updater
} // namespace bvo
