/*
 * Checks what QuenzoCarouselView shows for a given CarouselModel: how long an item stays, when the
 * pointer halts the timer, and when arrows, links, annotations and the play button appear. Fixture
 * supplies a model whose items use one local picture, so they are ready without a network.
 * SceneView puts the view into a scene for the tests that send pointer events or take screenshots;
 * the others use a bare view. Items enter the model either as JSON or, for movies, as VideoItem
 * objects through addItem(), and the view follows the model from setModel() on.
 */
#include "AnnotationItem.h"
#include "CarouselImageItem.h"
#include "CarouselLearnMoreButton.h"
#include "CarouselModel.h"
#include "QuenzoCarouselView.h"
#include "SceneEvents.h"
#include "Screenshots.h"
#include "SkinnedButton.h"
#include "TestHost.h"
#include "VideoClip.h"

#include <bvo/updater/vlc/VlcVideoGraphicsItem.h>

#include <QGraphicsScene>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace bvo::updater;

namespace {

// Items whose pictures are local files, ready at once.
class Fixture
{
public:
    // The picture is saved before any item is loaded, since items refer to it by path. The model
    // is made last because it needs the API of the loaded host.
    Fixture()
    {
        QImage picture(16, 9, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        picture.save(picturePath());
        host.load();
        model.reset(new CarouselModel(host.api()));
    }

    QString picturePath() const { return dir.filePath("p.png"); }

    QJsonObject item(int duration, const QString& link = QString()) const
    {
        return QJsonObject{ { "type", "Image" },
                            { "image", QJsonObject{ { "source", QUrl::fromLocalFile(picturePath()).toString() } } },
                            { "duration", duration },
                            { "link", link } };
    }

    // Adds the items to those the model already holds; calling it twice with one item each leaves
    // two.
    void load(const QJsonArray& items)
    {
        QVERIFY(model->loadJson(QJsonDocument(QJsonObject{ { "items", items } }).toJson()));
    }

    QTemporaryDir dir;
    // Declared before the model on purpose: members are destroyed in reverse order, so the model
    // goes while the host whose API it was given still exists.
    TestHost host;
    std::unique_ptr<CarouselModel> model;
};

// A view in a scene, where the pointer can reach it, showing a model.
class SceneView
{
public:
    explicit SceneView(CarouselModel* model)
    {
        scene.addItem(&view);
        view.setModel(model);
    }
    // A scene deletes the items it still holds when it is destroyed. The view is a member and not
    // allocated with new, so it is taken out of the scene first.
    ~SceneView() { scene.removeItem(&view); }

    QGraphicsScene scene;
    QuenzoCarouselView view;
};

} // namespace

class tst_CarouselView : public QObject
{
    Q_OBJECT

private slots:
    void displayTimes_data();
    void displayTimes();
    void pointerPausesTheTimer_data();
    void pointerPausesTheTimer();
    void switchPauseAndPointer();
    void arrowsOnlyForSeveralItems();
    void learnMoreOnlyWithLink_data();
    void learnMoreOnlyWithLink();
    void annotationBox();
    void learnMoreArrowsMoveUnderPointer();
    void videoItemPlays();
    void playButtonOnlyOverAMovieThatPlays_data();
    void playButtonOnlyOverAMovieThatPlays();
};

// A positive duration is used as it is, in milliseconds. Zero and negative values fall back to
// 10000, so an entry without a useful duration does not flash by.
void tst_CarouselView::displayTimes_data()
{
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("interval");

    QTest::newRow("300 ms") << 300 << 300;
    QTest::newRow("0 means 10 s") << 0 << 10000;
    QTest::newRow("negative") << -5 << 10000;
}

void tst_CarouselView::displayTimes()
{
    QFETCH(int, duration);
    QFETCH(int, interval);

    Fixture fixture;
    fixture.load({ fixture.item(duration) });
    QuenzoCarouselView view;
    view.setModel(fixture.model.get());
    QVERIFY(view.content());
    QCOMPARE(view.interval(), interval);
    QVERIFY(view.isTimerStarted());
}

// On leaving, the timer gets what remains of the item's time, with the time under the pointer
// counted as shown. For the first row that is about 10000 - 300 - 300 = 9400 ms, and the upper
// bound of 9450 leaves 50 ms for inexact waits. In the second row 200 - 400 is below zero, so
// nothing remains and the default of 10000 is set exactly.
void tst_CarouselView::pointerPausesTheTimer_data()
{
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("shownBefore"); // ms the item was shown before the pointer came
    QTest::addColumn<int>("hovered");     // ms the pointer stayed
    QTest::addColumn<int>("minLength");   // the timer's length once the pointer left
    QTest::addColumn<int>("maxLength");

    // The next item still follows 10 s after this one was shown.
    QTest::newRow("pointer time counts as shown") << 10000 << 300 << 300 << 5001 << 10000 - 550;
    QTest::newRow("longer than the item: the default") << 200 << 0 << 400 << 10000 << 10000;
}

void tst_CarouselView::pointerPausesTheTimer()
{
    QFETCH(int, duration);
    QFETCH(int, shownBefore);
    QFETCH(int, hovered);
    QFETCH(int, minLength);
    QFETCH(int, maxLength);

    Fixture fixture;
    fixture.load({ fixture.item(duration), fixture.item(duration) });
    SceneView carousel(fixture.model.get());
    QuenzoCarouselView& view = carousel.view;
    QTest::qWait(shownBefore);
    sendHover(&view, QEvent::GraphicsSceneHoverEnter);
    QVERIFY(view.isPaused());
    // The timer is stopped outright, so in the second row the item stays although its 200 ms run
    // out under the pointer.
    QVERIFY(!view.isTimerStarted());
    QTest::qWait(hovered);
    sendHover(&view, QEvent::GraphicsSceneHoverLeave);
    QVERIFY(!view.isPaused());
    // The length is checked as a range because the waits may last longer than asked; the message
    // prints the value that was found.
    QVERIFY2(view.timerLength() >= minLength && view.timerLength() <= maxLength,
             qPrintable(QString::number(view.timerLength())));
}

// Pausing by switch and pausing by pointer share one state. The pointer's leaving ends a pause
// whoever began it, and switching while the pointer is on the view ends the pause the pointer
// began.
void tst_CarouselView::switchPauseAndPointer()
{
    Fixture fixture;
    fixture.load({ fixture.item(10000), fixture.item(10000) });
    SceneView carousel(fixture.model.get());
    QuenzoCarouselView& view = carousel.view;

    // Paused with the pointer away: entering and leaving resumes.
    view.switchPause();
    QVERIFY(view.isPaused());
    sendHover(&view, QEvent::GraphicsSceneHoverEnter);
    sendHover(&view, QEvent::GraphicsSceneHoverLeave);
    QVERIFY(!view.isPaused());

    // With the pointer on it, switching resumes at once; leaving then
    // changes nothing.
    sendHover(&view, QEvent::GraphicsSceneHoverEnter);
    QVERIFY(view.isPaused());
    view.switchPause();
    QVERIFY(!view.isPaused());
    sendHover(&view, QEvent::GraphicsSceneHoverLeave);
    QVERIFY(!view.isPaused());
    QVERIFY(view.isTimerStarted());
}

// The model is set while still empty, so the arrows have to react to later changes and not just to
// the state found by setModel(). The second load adds to the first, which makes two items.
void tst_CarouselView::arrowsOnlyForSeveralItems()
{
    Fixture fixture;
    QuenzoCarouselView view;
    view.setModel(fixture.model.get());
    // The model's changes decide; one item alone shows no arrows.
    fixture.load({ fixture.item(10000) });
    QVERIFY(!view.previousArrow()->isVisible());
    QVERIFY(!view.nextArrow()->isVisible());
    fixture.load({ fixture.item(10000) });
    QVERIFY(view.previousArrow()->isVisible());
    QVERIFY(view.nextArrow()->isVisible());
}

// An empty link and one that QUrl can not parse both hide the button. The last row has a space in
// the host and a port that is not a number.
void tst_CarouselView::learnMoreOnlyWithLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("shown");

    QTest::newRow("web link") << "https://example.org/news" << true;
    QTest::newRow("no link") << "" << false;
    QTest::newRow("invalid") << "http://exa mple.org:port/" << false;
}

void tst_CarouselView::learnMoreOnlyWithLink()
{
    QFETCH(QString, link);
    QFETCH(bool, shown);

    Fixture fixture;
    fixture.load({ fixture.item(10000, link) });
    SceneView carousel(fixture.model.get());
    QCOMPARE(carousel.view.learnMoreButton()->isVisible(), shown);
    // The row's tag goes into the file name with its spaces replaced, so "no link" is saved as
    // learn-more-no-link and the rows do not overwrite each other.
    saveScreenshot(&carousel.scene, QStringLiteral("learn-more-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
}

// The area [40, 300, 200, 50] is read as x, y, width and height: the box sits at (40, 300) and is
// 200 by 50.
void tst_CarouselView::annotationBox()
{
    Fixture fixture;
    QJsonObject item = fixture.item(10000);
    item["annotations"] = QJsonArray{ QJsonObject{ { "area", QJsonArray{ 40, 300, 200, 50 } }, { "text", "Hello" } } };
    fixture.load({ item });
    QuenzoCarouselView view;
    view.setModel(fixture.model.get());
    QCOMPARE(view.annotationItems().size(), 1);
    AnnotationItem* box = view.annotationItems().first();
    QCOMPARE(box->pos(), QPointF(40, 300));
    QCOMPARE(box->zValue(), 500.0);
    QCOMPARE(box->boundingRect().size(), QSizeF(200, 50));
    // The box is a child of the shown item, so its position is in that item's coordinates and it
    // moves and disappears with it. Its z value of 500 orders it among the item's children, not
    // against the rest of the view.
    QCOMPARE(box->parentItem(), view.content());
    QCOMPARE(view.content()->zValue(), 10.0);
}

void tst_CarouselView::learnMoreArrowsMoveUnderPointer()
{
    QGraphicsScene scene;
    // The scene takes ownership of the button with addItem(), so it is not deleted here.
    auto* button = new CarouselLearnMoreButton;
    scene.addItem(button);
    QCOMPARE(button->boundingRect().height(), 31.0);
    sendHover(button, QEvent::GraphicsSceneHoverEnter);
    // The step is 0 at rest and falls below 0 while the arrows move. The first move needs a timer
    // to fire, hence the polling.
    QTRY_VERIFY_WITH_TIMEOUT(button->animationStep() < 0, 5000);
    sendHover(button, QEvent::GraphicsSceneHoverLeave);
    QCOMPARE(button->animationStep(), 0);
    // Leaving sets the step to 0 at once. Waiting and looking again shows that the animation has
    // stopped too, and was not merely reset for one tick.
    QTest::qWait(150);
    QCOMPARE(button->animationStep(), 0);
    saveScreenshot(&scene, QStringLiteral("learn-more-button"));
}

// Follows a movie from its still picture to moving frames. The item is built by hand, with the
// path of its picture already set, so that the view has something to show at once.
void tst_CarouselView::videoItemPlays()
{
    Fixture fixture;
    const QString clip = fixture.dir.filePath("clip.y4m");
    QList<VideoClip::Yuv> frames;
    // All 50 frames have the same colour, so the check further down does not depend on which frame
    // the player has reached.
    for (int i = 0; i < 50; ++i)
        frames.append(VideoClip::blue);
    QVERIFY(VideoClip::write(clip, QSize(64, 48), frames));

    QSharedPointer<CarouselModel::VideoItem> video(new CarouselModel::VideoItem);
    video->type = CarouselModel::Video;
    video->image.path = fixture.picturePath();
    video->sources.append({ QUrl::fromLocalFile(clip) });
    video->area = QRect(0, 0, 64, 48);
    fixture.model->addItem(video);

    SceneView carousel(fixture.model.get());
    QuenzoCarouselView& view = carousel.view;
    // The still picture first, with the play button.
    QVERIFY(dynamic_cast<CarouselImageItem*>(view.content()));
    QVERIFY(view.playButton()->isVisible());

    view.playMovie();
    QVERIFY(!view.playButton()->isVisible());
    auto* item = dynamic_cast<VlcVideoGraphicsItem*>(view.content());
    QVERIFY(item);
    // The macro evaluates the lambda again on each try, as the player delivers its frames some
    // time after playMovie() returns. Each try paints the item on a fresh black image and looks at
    // the centre pixel; black has no blue, so a value above 200 can only come from the movie. An
    // exact colour is not asked for, because YUV to RGB conversion rounds.
    QTRY_VERIFY_WITH_TIMEOUT(
        [item] {
            QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            QPainter painter(&image);
            item->paint(&painter, nullptr, nullptr);
            return image.pixelColor(32, 24).blue() > 200;
        }(),
        10000);
    saveScreenshot(&carousel.scene, QStringLiteral("video-playing"));
}

// The last two rows differ only in whether the clip exists on disk: the same item gets a button in
// one and none in the other.
void tst_CarouselView::playButtonOnlyOverAMovieThatPlays_data()
{
    QTest::addColumn<QString>("item"); // none, picture or video
    QTest::addColumn<bool>("clipThere");
    QTest::addColumn<bool>("shown");
    QTest::newRow("no item at all") << "none" << false << false;
    QTest::newRow("a picture") << "picture" << false << false;
    QTest::newRow("the still picture of a movie") << "video" << true << true;
    QTest::newRow("the still picture of a movie whose file is missing") << "video" << false << false;
}

// The big play button shows over a movie's still picture, where the movie
// can play, and nowhere else: not over an empty carousel, not over a
// picture. Clicked, it plays the movie.
void tst_CarouselView::playButtonOnlyOverAMovieThatPlays()
{
    QFETCH(QString, item);
    QFETCH(bool, clipThere);
    QFETCH(bool, shown);
    Fixture fixture;
    const QString clip = fixture.dir.filePath("clip.y4m");
    // One frame is enough, as this test looks at what the view shows and not at the pixels of the
    // movie.
    if (clipThere)
        QVERIFY(VideoClip::write(clip, QSize(64, 48), QList<VideoClip::Yuv>{VideoClip::green}));
    if (item == "picture") {
        // A minute is far longer than the test runs, so the carousel does not move on by itself.
        fixture.load({fixture.item(60000)});
    } else if (item == "video") {
        QSharedPointer<CarouselModel::VideoItem> video(new CarouselModel::VideoItem);
        video->type = CarouselModel::Video;
        video->image.path = fixture.picturePath();
        video->sources.append({QUrl::fromLocalFile(clip)});
        fixture.model->addItem(video);
    }

    SceneView carousel(fixture.model.get());
    SkinnedButton* play = carousel.view.playButton();
    QCOMPARE(play->isVisible(), shown);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    QVERIFY(!saveScreenshot(&carousel.scene, "play-button-" + tag).isEmpty());
    // The rest concerns the click, which needs a visible button; rows without one end here.
    if (!shown)
        return;
    // The button's rectangle is mapped to its parent before the comparison, since its own
    // boundingRect() is in the button's coordinates. This catches a button that is visible but
    // lies partly outside the view.
    QVERIFY(carousel.view.boundingRect().contains(play->mapRectToParent(play->boundingRect())));
    QSignalSpy clicked(play, &SkinnedButton::clicked);
    clickItem(play, play->boundingRect().center());
    QCOMPARE(clicked.count(), 1);
    QVERIFY(!play->isVisible());
    // The click has replaced the still picture by the video item before clickItem() returns, so no
    // waiting is needed.
    QVERIFY(dynamic_cast<VlcVideoGraphicsItem*>(carousel.view.content()));
}

QTEST_MAIN(tst_CarouselView)
#include "tst_CarouselView.moc"
