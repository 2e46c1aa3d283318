/*
 * Runs the carousel on screen: shows the model's current item, times it, and moves on. show() asks
 * the model for a neighbour and setContent() replaces the old content with a picture or a video
 * still plus annotation boxes, then starts the display timer, whose tick calls showNext() again.
 * playMovie() swaps the still for a video item, after which the movie's own length drives the
 * timer. Removing a movie runs a nested event loop, and m_clearing keeps the timer and show() from
 * replacing content during that wait.
 */
#include "CarouselView.h"

#include "AnnotationItem.h"
#include "CarouselImageItem.h"
#include "CarouselModel.h"
#include "MoviePlayerController.h"
#include "SkinnedButton.h"

#include <bvo/updater/vlc/VlcInstance.h>
#include <bvo/updater/vlc/VlcPlayer.h>

#include <QEventLoop>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QPixmap>
#include <QTimer>
#include <QTimerEvent>

namespace bvo {
namespace updater {

namespace {

const QSizeF kViewSize(720, 408);
const int kRetryMs = 500;
const int kDefaultDisplayMs = 10000;
const int kPlayerShutdownMs = 1000;
const qreal kContentZ = 10;
const qreal kAnnotationZ = 500;
const qreal kControllerZ = 800;
const QPointF kControllerPos(600, 10);
const int kMaxVolume = 199;

} // namespace

CarouselView::CarouselView(QObject* parent)
    : QObject(parent)
{
    setAcceptHoverEvents(true);
    // resume() reads this clock and may be called before an item has been shown.
    m_showClock.start();
}

CarouselView::~CarouselView()
{
    clearContent();
    // The player was created on the VLC instance, so it goes first. clearContent() deletes it only
    // when there is content.
    delete m_player;
    delete m_vlc;
}

// The model must not be null, as show() uses it at once. If nothing is ready yet, show() keeps
// asking every 500 ms.
void CarouselView::setModel(CarouselModel* model)
{
    m_model = model;
    connect(m_model, &CarouselModel::changed, this, &CarouselView::onModelChanged);
    showNext();
}

QRectF CarouselView::boundingRect() const
{
    return QRectF(QPointF(0, 0), kViewSize);
}

// Nothing to draw here: the picture, video and annotations are child items that paint themselves.
void CarouselView::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*)
{
}

void CarouselView::showNext()
{
    show(true);
}

void CarouselView::showPrevious()
{
    show(false);
}

void CarouselView::show(bool forward)
{
    const auto again = forward ? &CarouselView::showNext : &CarouselView::showPrevious;
    // Not while the previous movie winds down: that wait runs inside the
    // item being replaced.
    if (m_clearing) {
        QTimer::singleShot(kRetryMs, this, again);
        return;
    }
    // The old item's timer must not fire during the change or while waiting for a ready item.
    stopTimer();
    if (forward)
        m_model->next();
    else
        m_model->previous();
    // When no other item qualifies, the model keeps its current one, and the same item is built
    // again with a new display time.
    if (m_model->current()) {
        setContent(0);
        // Restarted after setContent(), so a wait for the old movie to wind down does not count as
        // display time.
        m_showClock.restart();
        return;
    }
    // Nothing is ready yet: ask again until something is.
    QTimer::singleShot(kRetryMs, this, again);
}

bool CarouselView::showsVideo() const
{
    const QSharedPointer<CarouselModel::Item> item = m_model ? m_model->current() : nullptr;
    return item && item->type == CarouselModel::Video;
}

// Position 0 presents an item from its start, with a still picture for a video. Any other position
// is for a movie already under way and goes straight to playMovie().
void CarouselView::setContent(double videoPosition)
{
    clearContent();
    const QSharedPointer<CarouselModel::Item> item = m_model->current();
    if (!item)
        return;
    const QSize size = kViewSize.toSize();
    if (item->type == CarouselModel::Image) {
        // The cast relies on the item's type field, so whoever adds an item must set it to match
        // the struct.
        const auto* imageItem = static_cast<const CarouselModel::ImageItem*>(item.data());
        const QPixmap picture =
            QPixmap(imageItem->image.path).scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        auto* content = new CarouselImageItem(picture, item->link, this);
        if (m_learnMoreButton) {
            // This connection ends when the content is deleted, so the button acts only for the
            // picture on show.
            connect(m_learnMoreButton, &SkinnedButton::clicked, content, &CarouselImageItem::urlButtonClicked);
            m_learnMoreButton->setVisible(item->link.isValid() && !item->link.toString().isEmpty());
        }
        m_content = content;
    } else {
        const auto* videoItem = static_cast<const CarouselModel::VideoItem*>(item.data());
        if (videoPosition == 0) {
            const QPixmap still = QPixmap(videoItem->image.path).scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            m_content = new CarouselImageItem(still, QUrl(), this);
        }
        if (!m_player) {
            // Created for the first video and then kept, unlike the player. If the library does
            // not load, m_player stays null and the video appears as a still without a play
            // button.
            if (!m_vlc)
                m_vlc = new VlcInstance(this);
            if (m_vlc->isLoaded()) {
                auto* player = new VlcPlayer(m_vlc, this);
                connect(player, &VlcPlayer::stopped, this, &CarouselView::onVideoStopped);
                connect(player, &VlcPlayer::durationChanged, this, &CarouselView::onVideoDurationChanged);
                m_player = player;
            }
        }
        if (m_player && !videoItem->sources.isEmpty()) {
            // With a single source, both settings choose the same one.
            const QUrl source = m_highDefinition ? videoItem->sources.last().url : videoItem->sources.first().url;
            // A file that is not there would open, and show nothing.
            const bool playable = (!source.isLocalFile() || QFileInfo::exists(source.toLocalFile()))
                                  && m_player->open(source);
            if (playable && videoPosition != 0) {
                playMovie(videoPosition);
                return;
            }
            // Over the still picture, and only for a movie that can play.
            if (playable && m_playButton) {
                // The button outlives the items, so without a unique connection one click would
                // call the slot once for every video shown so far.
                connect(m_playButton, &SkinnedButton::clicked, this, &CarouselView::onPlayClicked, Qt::UniqueConnection);
                m_playButton->show();
            }
        }
    }
    if (!m_content)
        return;
    for (const CarouselModel::Annotation& annotation : item->annotations) {
        // The content owns its boxes and m_annotationItems only points to them, so the list must
        // be emptied whenever the content is deleted.
        auto* box = new AnnotationItem(m_content);
        box->setBackgroungColor(annotation.background.color);
        box->setBackgroungColorOver(annotation.background_over.color);
        box->setSize(annotation.area.size());
        box->setText(annotation.text);
        box->setLink(annotation.link);
        box->setZValue(kAnnotationZ);
        box->setPos(annotation.area.topLeft());
        m_annotationItems.append(box);
    }
    startTimer(item->duration, true);
    m_content->setZValue(kContentZ);
}

void CarouselView::clearContent()
{
    m_annotationItems.clear();
    if (m_learnMoreButton)
        m_learnMoreButton->hide();
    if (m_content) {
        if (m_player) {
            // clearContent() drops the player together with a movie's content; setContent() makes
            // a new one for the next video.
            m_player->stop();
            delete m_player;
            m_player = nullptr;
            // Give the media library a moment to wind down; the display
            // timer must not start another item meanwhile.
            m_clearing = true;
            QEventLoop loop;
            QTimer::singleShot(kPlayerShutdownMs, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            m_clearing = false;
        }
        if (scene())
            scene()->removeItem(m_videoItem ? m_videoItem : m_content);
        // While a movie plays, both pointers name the same item, so it is deleted once and both
        // are reset.
        delete (m_videoItem ? m_videoItem : m_content);
        m_videoItem = nullptr;
        m_content = nullptr;
    }
    if (m_movieController)
        m_movieController->hide();
    if (m_playButton)
        m_playButton->hide();
}

// A value below 1 means the default of 10000 ms, which is then stored in m_interval even when
// remember is false.
int CarouselView::startTimer(int milliseconds, bool remember)
{
    if (milliseconds < 1) {
        milliseconds = kDefaultDisplayMs;
        m_interval = kDefaultDisplayMs;
    }
    stopTimer();
    // Qualified because this class's own startTimer() hides the QObject one.
    m_timerId = QObject::startTimer(milliseconds);
    m_timerLength = milliseconds;
    if (remember)
        m_interval = milliseconds;
    return m_timerId;
}

void CarouselView::stopTimer()
{
    if (m_timerId != -1)
        killTimer(m_timerId);
    m_timerId = -1;
}

void CarouselView::timerEvent(QTimerEvent* event)
{
    // show() can start a timer while the view is paused, for example after a manual step, so the
    // flag is needed even though pause() stops the timer.
    if (event->timerId() == m_timerId && !m_paused && !m_clearing)
        showNext();
}

void CarouselView::pause()
{
    if (m_paused)
        return;
    stopTimer();
    if (m_player && m_player->isPlaying())
        m_player->pause();
    m_paused = true;
}

// With an interval of 10000 ms, resuming 4000 ms after the item appeared leaves 6000 ms. Resuming
// after 12000 ms gives -2000, which startTimer() turns into a full default period.
void CarouselView::resume()
{
    if (!m_paused)
        return;
    // Time spent paused counts as shown time.
    startTimer(m_interval - int(m_showClock.elapsed()), false);
    if (m_player && m_player->isPaused())
        m_player->play();
    m_paused = false;
}

void CarouselView::switchPause()
{
    if (m_paused)
        resume();
    else
        pause();
}

void CarouselView::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    // A movie keeps playing under the pointer and shows its controls; only a picture item is
    // paused.
    if (showsVideo()) {
        moviePlayerController()->show();
        return;
    }
    pause();
    m_pausedByHover = true;
}

void CarouselView::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    if (showsVideo() && m_movieController)
        m_movieController->hide();
    // A pause made by other means, with no hover pause recorded, survives the pointer leaving.
    if (m_paused && m_pausedByHover) {
        resume();
        m_pausedByHover = false;
    }
}

void CarouselView::onModelChanged()
{
    if (!m_previousArrow || !m_nextArrow)
        return;
    m_previousArrow->setVisible(m_model->entries() > 1);
    m_nextArrow->setVisible(m_previousArrow->isVisible());
}

// Called with 0 when the play button is pressed over a still, and with a position from
// setContent() when there is no content yet. It needs a player that has already opened its source.
void CarouselView::playMovie(double videoPosition)
{
    if (m_playButton)
        m_playButton->hide();
    const QSharedPointer<CarouselModel::Item> item = m_model ? m_model->current() : nullptr;
    if (!item || item->type != CarouselModel::Video || !m_player)
        return;
    // The still's display time no longer applies; onVideoDurationChanged() starts a timer for the
    // movie.
    stopTimer();
    const QRect area = static_cast<const CarouselModel::VideoItem*>(item.data())->area;
    QGraphicsItem* video = m_player->createGraphicsItem(area.isNull() ? kViewSize.toSize() : area.size());
    video->setParentItem(this);
    m_annotationItems.clear();
    delete m_content;
    m_content = video;
    m_videoItem = video;
    video->setZValue(kContentZ);
    m_player->play();
    m_player->setPosition(int(videoPosition));
    moviePlayerController()->show();
    // The player counts in percent and the controller in fractions, so 80 becomes 0.8.
    moviePlayerController()->setVolume(m_player->volume() / 100.0);
}

void CarouselView::onVideoDurationChanged(quint64 duration)
{
    // A 60000 ms movie at position 15000 gets 45000 ms. A remainder below 1 falls back to the
    // default display time.
    startTimer(int(qint64(duration) - m_player->position()), true);
}

void CarouselView::onPlayClicked()
{
    playMovie(0);
}

void CarouselView::onVideoStopped()
{
    showNext();
}

// Rebuilds the content with the other source at the same position, which also means a new player.
// Without a player only the flag changes, for the next video; at position 0 the still picture
// comes back.
void CarouselView::toggleHD()
{
    m_highDefinition = !m_highDefinition;
    if (m_player)
        setContent(m_player->position());
}

void CarouselView::setVolume(double volume)
{
    // A volume of 1.5 becomes 150, and 2.5 is capped at 199.
    if (m_player)
        m_player->setVolume(int(qMin(volume * 100, double(kMaxVolume))));
}

// Made on first use and then shared by all movies, so the signals are connected once. It starts
// hidden, and callers show it when needed.
MoviePlayerController* CarouselView::moviePlayerController()
{
    if (!m_movieController) {
        m_movieController = createMoviePlayerController();
        m_movieController->setPos(kControllerPos);
        m_movieController->setZValue(kControllerZ);
        m_movieController->init();
        m_movieController->hide();
        connect(m_movieController, &MoviePlayerController::pause, this, &CarouselView::pause);
        connect(m_movieController, &MoviePlayerController::play, this, &CarouselView::resume);
        connect(m_movieController, &MoviePlayerController::volumeChanged, this, &CarouselView::setVolume);
        connect(m_movieController, &MoviePlayerController::hdToggled, this, &CarouselView::toggleHD);
    }
    return m_movieController;
}

} // namespace updater
} // namespace bvo
