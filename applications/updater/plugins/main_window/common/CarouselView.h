#pragma once

#include <QElapsedTimer>
#include <QGraphicsItem>
#include <QList>
#include <QObject>

namespace bvo {
namespace updater {

class AbstractVideoPlayer;
class AnnotationItem;
class CarouselModel;
class MoviePlayerController;
class SkinnedButton;
class VlcInstance;

// Shows the model's current item as a 720 x 408 picture with its text
// boxes, moves on when its display time has run out, stops the clock while
// the pointer rests on it, and plays video items. The skin provides the
// arrows, the learn-more and play buttons and the movie controls.
class CarouselView : public QObject, public QGraphicsItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    explicit CarouselView(QObject* parent = nullptr);
    ~CarouselView() override;

    // Not owned; the view shows the model's first ready item at once.
    void setModel(CarouselModel* model);
    CarouselModel* model() const { return m_model; }

    void switchPause();
    bool isPaused() const { return m_paused; }

    int startTimer(int milliseconds, bool remember);
    void stopTimer();
    bool isTimerStarted() const { return m_timerId != -1; }
    // The display time of the shown item and the length of the last timer.
    int interval() const { return m_interval; }
    int timerLength() const { return m_timerLength; }

    void setContent(double videoPosition);
    void clearContent();
    QGraphicsItem* content() const { return m_content; }
    QList<AnnotationItem*> annotationItems() const { return m_annotationItems; }

    MoviePlayerController* moviePlayerController();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

    SkinnedButton* learnMoreButton() const { return m_learnMoreButton; }
    SkinnedButton* playButton() const { return m_playButton; }
    SkinnedButton* previousArrow() const { return m_previousArrow; }
    SkinnedButton* nextArrow() const { return m_nextArrow; }

public slots:
    void showNext();
    void showPrevious();
    void playMovie(double videoPosition = 0);
    void pause();
    void resume();

protected:
    virtual MoviePlayerController* createMoviePlayerController() = 0;

    void timerEvent(QTimerEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

    SkinnedButton* m_learnMoreButton = nullptr; // child item
    SkinnedButton* m_playButton = nullptr; // child item
    SkinnedButton* m_previousArrow = nullptr; // child item
    SkinnedButton* m_nextArrow = nullptr; // child item

private slots:
    void onModelChanged();
    void onVideoStopped();
    void onVideoDurationChanged(quint64 duration);
    void setVolume(double volume);
    void toggleHD();
    void onPlayClicked();

private:
    void show(bool forward);
    bool showsVideo() const;

    CarouselModel* m_model = nullptr; // not owned
    int m_timerId = -1;
    int m_timerLength = 0;
    bool m_highDefinition = false;
    QGraphicsItem* m_content = nullptr; // owned
    QGraphicsItem* m_videoItem = nullptr; // owned; the content while a movie plays
    QList<AnnotationItem*> m_annotationItems; // children of the content
    QElapsedTimer m_showClock;
    int m_interval = 1;
    bool m_paused = false;
    bool m_pausedByHover = false;
    bool m_clearing = false;
    MoviePlayerController* m_movieController = nullptr; // child item
    VlcInstance* m_vlc = nullptr; // Qt child
    AbstractVideoPlayer* m_player = nullptr; // Qt child
};

} // namespace updater
} // namespace bvo
