/*
 * Tests the control bar of the movie player together with its volume slider. Bar puts a controller
 * into a scene and writes its signals to a list, so the tests can compare their order as well as
 * their values. Mouse and hover events are sent straight to the items. The volume tests show that
 * the value held by the slider and the mute button on display are separate states that can
 * disagree.
 */
#include "QuenzoMoviePlayerController.h"
#include "SceneEvents.h"
#include "Screenshots.h"
#include "SkinnedButton.h"
#include "VolumeSlider.h"

#include <QGraphicsScene>
#include <QtTest>

using bvo::updater::QuenzoMoviePlayerController;
using bvo::updater::SkinnedButton;
using bvo::updater::VolumeSlider;

namespace {

// A bar in a scene with every signal it emits, in order.
struct Bar
{
    QGraphicsScene scene;
    // Belongs to the scene once it has been added and is deleted along with it.
    QuenzoMoviePlayerController* controller = new QuenzoMoviePlayerController;
    // The underscore is needed because Qt defines signals as a macro.
    QStringList signals_;

    // The lambdas capture this, so a Bar must stay where it was built and not be copied.
    Bar()
    {
        scene.addItem(controller);
        // Runs before the connections are made, so whatever init() emits is not recorded and the
        // list starts empty.
        controller->init();
        // Three decimals turn the values into strings that compare exactly, for example -5 / 91
        // into "-0.055".
        QObject::connect(controller, &QuenzoMoviePlayerController::volumeChanged,
                         [this](double v) { signals_ << QStringLiteral("volume %1").arg(v, 0, 'f', 3); });
        QObject::connect(controller, &QuenzoMoviePlayerController::play, [this] { signals_ << "play"; });
        QObject::connect(controller, &QuenzoMoviePlayerController::pause, [this] { signals_ << "pause"; });
        QObject::connect(controller, &QuenzoMoviePlayerController::hdToggled, [this] { signals_ << "hd"; });
    }
    // Tells which of the two buttons is showing, not whether the volume is 0.
    bool muted() const { return controller->muteButton()->isVisible(); }
    // The slider pops up under the pointer on the volume button.
    VolumeSlider* openSlider()
    {
        sendHover(controller->volumeButton(), QEvent::GraphicsSceneHoverEnter);
        return controller->slider();
    }
};

} // namespace

class tst_MoviePlayerController : public QObject
{
    Q_OBJECT

private slots:
    void layout();
    void setVolumeAfterInit();
    void muteButton();
    void dragToTheLeft();
    void dragUpFromZero();
    void dragWhileMutedByButton();
    void releaseAtTheRightEnd();
    void setVolumeTable_data();
    void setVolumeTable();
    void toggleHD();
    void sliderFollowsPointer();
};

void tst_MoviePlayerController::layout()
{
    Bar bar;
    QuenzoMoviePlayerController* c = bar.controller;
    QCOMPARE(c->boundingRect(), QRectF(-10, -10, 120, 100));
    QCOMPARE(c->playButton()->pos(), QPointF(7, 5));
    // Play and pause share one place, as do volume and mute; only one button of each pair is
    // visible at a time.
    QCOMPARE(c->pauseButton()->pos(), QPointF(7, 5));
    QCOMPARE(c->volumeButton()->pos(), QPointF(39, 5));
    QCOMPARE(c->muteButton()->pos(), QPointF(39, 5));
    QCOMPARE(c->hdButton()->pos(), QPointF(71, 5));
    QCOMPARE(c->volumeButton()->zValue(), 801.0);
    QVERIFY(!c->playButton()->isVisible());
    QVERIFY(c->pauseButton()->isVisible());
    QVERIFY(c->volumeButton()->isVisible());
    QVERIFY(!c->muteButton()->isVisible());
    QVERIFY(c->hdButton()->isVisible());
    QCOMPARE(c->slider()->pos(), QPointF(6, 40));
    QCOMPARE(c->slider()->boundingRect(), QRectF(0, 0, 91, 25));
    QVERIFY(!c->slider()->isVisible());
    // Value 0.5: x 43 on the bar, the 7 x 13 handle centred on it.
    QCOMPARE(c->slider()->sliderPos(), 43);
    // The handle is centred on x 43 and in the height of the bar: 43 - 7 / 2 = 39.5 and (25 - 13)
    // / 2 = 6.
    QCOMPARE(c->slider()->handle()->pos(), QPointF(39.5, 6));
    QVERIFY(c->acceptHoverEvents());
    c->slider()->setVisible(true);
    saveScreenshot(&bar.scene, QStringLiteral("movie-controls"));
}

void tst_MoviePlayerController::setVolumeAfterInit()
{
    Bar bar;
    // The slider already stands at 0.5, yet setting the same value is still reported, once.
    bar.controller->setVolume(0.5);
    QCOMPARE(bar.signals_, QStringList{"volume 0.500"});
}

void tst_MoviePlayerController::muteButton()
{
    Bar bar;
    // Muting by button reports 0 but leaves the slider's own value alone; that is where the 0.5
    // comes from when the sound returns.
    clickItem(bar.controller->volumeButton());
    QVERIFY(bar.muted());
    QVERIFY(!bar.controller->volumeButton()->isVisible());
    clickItem(bar.controller->muteButton());
    QVERIFY(!bar.muted());
    QCOMPARE(bar.signals_, (QStringList{"volume 0.000", "volume 0.500"}));
    QCOMPARE(bar.controller->slider()->volume(), 0.5);
}

void tst_MoviePlayerController::dragToTheLeft()
{
    Bar bar;
    VolumeSlider* slider = bar.openSlider();
    // A press only starts the drag: it neither changes nor reports the volume.
    sendMouse(slider, QEvent::GraphicsSceneMousePress, QPointF(40, 5));
    QVERIFY(bar.signals_.isEmpty());
    sendMouse(slider, QEvent::GraphicsSceneMouseMove, QPointF(-5, 5));
    // The slider's muted() switches the bar to the mute button (0), then the
    // value at the pointer, below 0, is stored and emitted.
    QCOMPARE(bar.signals_, (QStringList{"volume 0.000", QStringLiteral("volume %1").arg(-5.0 / 91, 0, 'f', 3)}));
    QVERIFY(bar.muted());
    // The handle stops at the left end although the stored value is negative.
    QCOMPARE(slider->handle()->x(), 0.0);

    // From a negative value no unmuted(): the mute button stays.
    bar.signals_.clear();
    // The value is the pointer's x divided by the slider width: 45.5 / 91 = 0.5.
    sendMouse(slider, QEvent::GraphicsSceneMouseMove, QPointF(45.5, 5));
    QCOMPARE(bar.signals_, QStringList{"volume 0.500"});
    QVERIFY(bar.muted());
}

void tst_MoviePlayerController::dragUpFromZero()
{
    Bar bar;
    VolumeSlider* slider = bar.openSlider();
    // Setting 0 from above makes the slider send muted(), which brings up the mute button without
    // a click.
    bar.controller->setVolume(0.0);
    QVERIFY(bar.muted());
    bar.signals_.clear();
    sendMouse(slider, QEvent::GraphicsSceneMousePress, QPointF(0, 5));
    sendMouse(slider, QEvent::GraphicsSceneMouseMove, QPointF(45.5, 5));
    // The slider's unmuted() comes before the new value is stored: the bar
    // switches back with the old 0 first.
    QCOMPARE(bar.signals_, (QStringList{"volume 0.000", "volume 0.500"}));
    QVERIFY(!bar.muted());
}

void tst_MoviePlayerController::dragWhileMutedByButton()
{
    Bar bar;
    VolumeSlider* slider = bar.openSlider();
    // Mutes through the button, so the slider still holds 0.5 when the drag begins.
    clickItem(bar.controller->volumeButton());
    bar.signals_.clear();
    sendMouse(slider, QEvent::GraphicsSceneMousePress, QPointF(10, 5));
    // 72.8 / 91 = 0.8. Going from 0.5 to 0.8 does not start at 0, so the slider sends no unmuted()
    // and the mute button stays.
    sendMouse(slider, QEvent::GraphicsSceneMouseMove, QPointF(72.8, 5));
    QCOMPARE(bar.signals_, QStringList{"volume 0.800"});
    QVERIFY(bar.muted());
    // Moves without a press change nothing.
    sendMouse(slider, QEvent::GraphicsSceneMouseRelease, QPointF(72.8, 5));
    bar.signals_.clear();
    sendMouse(slider, QEvent::GraphicsSceneMouseMove, QPointF(10, 5));
    QVERIFY(bar.signals_.isEmpty());
}

void tst_MoviePlayerController::releaseAtTheRightEnd()
{
    Bar bar;
    VolumeSlider* slider = bar.openSlider();
    sendMouse(slider, QEvent::GraphicsSceneMousePress, QPointF(40, 5));
    // 91 / 91 = 1, a value the slider does not store; the release reports the old 0.5 again.
    sendMouse(slider, QEvent::GraphicsSceneMouseRelease, QPointF(91, 5));
    QCOMPARE(bar.signals_, QStringList{"volume 0.500"});
    QCOMPARE(slider->volume(), 0.5);
}

// In these rows muted needs a start above 0 and a new value of 0 or less, while unmuted needs a
// start of exactly 0. The volume signal comes last and carries the stored value, even when that
// has not changed.
void tst_MoviePlayerController::setVolumeTable_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QStringList>("emitted"); // slider signals

    QTest::newRow("ordinary") << 0.5 << 0.3 << 0.3 << QStringList{"volume 0.300"};
    QTest::newRow("to zero") << 0.5 << 0.0 << 0.0 << QStringList{"muted", "volume 0.000"};
    QTest::newRow("from zero") << 0.0 << 0.2 << 0.2 << QStringList{"unmuted", "volume 0.200"};
    QTest::newRow("below zero, stored") << 0.5 << -0.2 << -0.2 << QStringList{"muted", "volume -0.200"};
    QTest::newRow("from below zero") << -0.2 << 0.4 << 0.4 << QStringList{"volume 0.400"};
    // 1.0 lies just outside the accepted range, so the old value is kept and sent again.
    QTest::newRow("one is not stored") << 0.5 << 1.0 << 0.5 << QStringList{"volume 0.500"};
    QTest::newRow("zero to zero") << 0.0 << 0.0 << 0.0 << QStringList{"volume 0.000"};
}

void tst_MoviePlayerController::setVolumeTable()
{
    QFETCH(double, start);
    QFETCH(double, value);
    QFETCH(double, stored);
    QFETCH(QStringList, emitted);

    VolumeSlider slider;
    // Set before the connections are made, so only the second setVolume() is recorded.
    slider.setVolume(start);
    QStringList seen;
    connect(&slider, &VolumeSlider::volumeChanged, [&](double v) { seen << QStringLiteral("volume %1").arg(v, 0, 'f', 3); });
    connect(&slider, &VolumeSlider::muted, [&] { seen << "muted"; });
    connect(&slider, &VolumeSlider::unmuted, [&] { seen << "unmuted"; });
    slider.setVolume(value);
    QCOMPARE(seen, emitted);
    QCOMPARE(slider.volume(), stored);
}

void tst_MoviePlayerController::toggleHD()
{
    Bar bar;
    SkinnedButton* hd = bar.controller->hdButton();
    // Copied before the click, because switching HD swaps these two pictures on the button.
    const QImage normal = hd->pixmap(SkinnedButton::Normal).toImage();
    const QImage pressed = hd->pixmap(SkinnedButton::Pressed).toImage();
    QVERIFY(normal != pressed);

    // Pausing first puts the play button on show, so the test can see that switching HD starts
    // playback again.
    clickItem(bar.controller->pauseButton());
    QVERIFY(bar.controller->playButton()->isVisible());
    bar.signals_.clear();
    clickItem(hd);
    // The switch is reported before the play request, so a receiver knows of the new quality when
    // it is told to play.
    QCOMPARE(bar.signals_, (QStringList{"hd", "play"}));
    QVERIFY(!bar.controller->playButton()->isVisible());
    QVERIFY(bar.controller->pauseButton()->isVisible());
    // The button shows its HD state by exchanging its normal and pressed faces.
    QCOMPARE(hd->pixmap(SkinnedButton::Normal).toImage(), pressed);
    QCOMPARE(hd->pixmap(SkinnedButton::Pressed).toImage(), normal);
}

void tst_MoviePlayerController::sliderFollowsPointer()
{
    Bar bar;
    VolumeSlider* slider = bar.controller->slider();
    sendHover(bar.controller->volumeButton(), QEvent::GraphicsSceneHoverEnter);
    QVERIFY(slider->isVisible());
    // Moving on to another button of the bar hides the slider, not only leaving the bar.
    sendHover(bar.controller->hdButton(), QEvent::GraphicsSceneHoverEnter);
    QVERIFY(!slider->isVisible());
    // The slider has to be brought up again, as the step before hid it; then leaving the whole bar
    // is tried.
    sendHover(bar.controller->volumeButton(), QEvent::GraphicsSceneHoverEnter);
    sendHover(bar.controller, QEvent::GraphicsSceneHoverLeave);
    QVERIFY(!slider->isVisible());

    bar.controller->hide();
    QVERIFY(!bar.controller->isVisible());
    // Asks for the slider while the bar is hidden; show() must still bring the bar back without
    // it.
    slider->setVisible(true);
    bar.controller->show();
    QVERIFY(bar.controller->isVisible());
    QVERIFY(!slider->isVisible());
}

QTEST_MAIN(tst_MoviePlayerController)
#include "tst_MoviePlayerController.moc"
