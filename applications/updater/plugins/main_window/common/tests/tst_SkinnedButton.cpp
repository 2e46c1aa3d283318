/*
 * Tests skinned buttons from the bottom up: stretching a face picture, choosing a face and text
 * colour for each state, resizing, reacting to the mouse, and a button set between two side
 * pictures. Faces are generated in plain colours, or with the column number coded in the red
 * channel, so a pixel read back tells where it came from. Mouse and hover events go straight to
 * the items through helpers, and signal spies count what the buttons emit.
 */
#include "FancySkinnedButton.h"
#include "SceneEvents.h"
#include "Screenshots.h"
#include "SkinnedButton.h"
#include "StretchableImage.h"

#include <QGraphicsScene>
#include <QSignalSpy>
#include <QtTest>

using bvo::updater::FancySkinnedButton;
using bvo::updater::SkinnedButton;
using bvo::updater::StretchableImage;

namespace {

QPixmap filled(int w, int h, const QColor& colour)
{
    QPixmap pixmap(w, h);
    pixmap.fill(colour);
    return pixmap;
}

// Each column of the image in its own colour: column x is (x, 255 - x, 0).
QPixmap columns(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    // The column number has to fit the 8 bits of the red channel, so w may be at most 256; column
    // 256 would read back as 0.
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y)
            image.setPixel(x, y, qRgb(x, 255 - x, 0));
    }
    return QPixmap::fromImage(image);
}

// The source column each column of the stretched image was drawn from.
QList<int> sourceColumns(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage();
    QList<int> result;
    // Reading row 0 is enough, because columns() paints all rows alike.
    for (int x = 0; x < image.width(); ++x)
        result.append(qRed(image.pixel(x, 0)));
    return result;
}

// Both ends are included and each value is repeated in place: range(7, 7, 26) is the 26 copies of
// the middle column that fill 40 - 7 - 7 pixels.
QList<int> range(int from, int to, int repeat = 1)
{
    QList<int> result;
    for (int i = from; i <= to; ++i) {
        for (int r = 0; r < repeat; ++r)
            result.append(i);
    }
    return result;
}

// A 40 x 20 button with a red Normal face, in the scene.
SkinnedButton* redButton(QGraphicsScene& scene)
{
    auto* button = new SkinnedButton;
    button->setPixmap(SkinnedButton::Normal, filled(40, 20, Qt::red));
    // The scene takes ownership, so the returned pointer is valid only as long as the scene.
    scene.addItem(button);
    return button;
}

// A button reporting a rectangle of its own, as subclasses do.
class WideButton : public SkinnedButton
{
public:
    // Gives the button an area to paint although it has no face; a plain button without faces has
    // an empty rectangle.
    QRectF boundingRect() const override { return QRectF(0, 0, 20, 10); }
};

} // namespace

class tst_SkinnedButton : public QObject
{
    Q_OBJECT

private slots:
    void stretch_data();
    void stretch();
    void stretchOtherOrientation();
    void faceFallbacks();
    void resizePass_data();
    void resizePass();
    void widthRestoresNaturalFaces();
    void emptyTextGivesWidthTen();
    void missingFacePaintsGreen();
    void clickGuard();
    void releaseOutside();
    void disabledStillReportsHover();
    void onlyVisibleOnMouseOver();
    void swapFaces();
    void fancyGeometry();
};

void tst_SkinnedButton::stretch_data()
{
    QTest::addColumn<int>("sourceWidth");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("expected");

    // Slices 0-6, 7 and 8-14: the middle column fills x 7 to 32, the right
    // slice is drawn at 33 to 39.
    QTest::newRow("odd 15 to 40") << 15 << 40 << range(0, 6) + range(7, 7, 26) + range(8, 14);
    // Slices 0-8, 9-10 and 11-19; the right slice covers the last middle pair.
    QTest::newRow("even 20 to 40") << 20 << 40
                                   << range(0, 8) + QList<int>{9, 10, 9, 10, 9, 10, 9, 10, 9, 10, 9, 10, 9, 10, 9, 10,
                                                               9, 10, 9, 10, 9, 10}
                                          + range(11, 19);
    // At its own width the image must come out unchanged, each column once.
    QTest::newRow("odd 15 to its own width") << 15 << 15 << range(0, 14);
    // One or two columns cannot be cut into two sides and a middle, so the image is tiled instead
    // and the last tile is cut off where the width ends.
    QTest::newRow("width 1 repeats the image") << 1 << 4 << QList<int>{0, 0, 0, 0};
    QTest::newRow("width 2 repeats both columns") << 2 << 5 << QList<int>{0, 1, 0, 1, 0};
}

void tst_SkinnedButton::stretch()
{
    QFETCH(int, sourceWidth);
    QFETCH(int, size);
    QFETCH(QList<int>, expected);

    const QPixmap stretched = StretchableImage(columns(sourceWidth, 3), Qt::Horizontal).stretch(size);
    QCOMPARE(stretched.size(), QSize(size, 3));
    QCOMPARE(sourceColumns(stretched), expected);
}

void tst_SkinnedButton::stretchOtherOrientation()
{
    // Stretching along the width is not done for a vertical image: the result is a null pixmap,
    // not a copy of the source.
    QVERIFY(StretchableImage(columns(15, 3), Qt::Vertical).stretch(40).isNull());
}

void tst_SkinnedButton::faceFallbacks()
{
    SkinnedButton button;
    QVERIFY(button.boundingRect().isEmpty());
    button.setPixmap(SkinnedButton::Normal, filled(30, 12, Qt::red));
    button.setPixmap(SkinnedButton::Hover, filled(30, 12, Qt::blue));

    // Pressed has no face of its own and falls back to Normal, while Hover keeps the one it was
    // given.
    QCOMPARE(button.pixmap(SkinnedButton::Pressed).toImage().pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(button.pixmap(SkinnedButton::Hover).toImage().pixelColor(0, 0), QColor(Qt::blue));
    // No unresized face kept: the state's own face stands in.
    QCOMPARE(button.pixmap(SkinnedButton::State(SkinnedButton::Hover | SkinnedButton::Natural)).toImage().pixelColor(0, 0),
             QColor(Qt::blue));
    QCOMPARE(button.boundingRect(), QRectF(0, 0, 30, 12));

    button.setTextColor(Qt::yellow, SkinnedButton::Normal);
    // Text colours fall back to Normal in the same way; with no colour set at all the result is an
    // invalid QColor.
    QCOMPARE(button.textColor(SkinnedButton::Disabled), QColor(Qt::yellow));
    QVERIFY(!SkinnedButton().textColor(SkinnedButton::Hover).isValid());
}

void tst_SkinnedButton::resizePass_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("stretched");

    QTest::newRow("wider, stretch") << int(SkinnedButton::Stretch) << 40 << true;
    QTest::newRow("wider, scale") << int(SkinnedButton::Scale) << 40 << false;
    // The side slices of a 15 pixel face take 7 + 7 pixels, more than the 10 available, so the
    // whole face is scaled even in stretch mode.
    QTest::newRow("narrower, stretch mode still scales") << int(SkinnedButton::Stretch) << 10 << false;
}

void tst_SkinnedButton::resizePass()
{
    QFETCH(int, mode);
    QFETCH(int, width);
    QFETCH(bool, stretched);

    SkinnedButton button;
    button.setResizeMode(SkinnedButton::ResizeMode(mode));
    button.setPixmap(SkinnedButton::Normal, columns(15, 3));
    button.setWidth(width);

    const QPixmap face = button.pixmap(SkinnedButton::Normal);
    QCOMPARE(face.size(), QSize(width, 3));
    // The resized face replaces the Normal entry, and the 15 pixel original moves to a second
    // entry marked Natural, from which it can be restored.
    QCOMPARE(button.pixmaps().value(SkinnedButton::State(SkinnedButton::Normal | SkinnedButton::Natural)).width(), 15);
    const QList<int> drawn = sourceColumns(face);
    // A stretch keeps both side slices whole; a scale does not.
    const bool sidesKept = drawn.mid(0, 7) == range(0, 6) && drawn.mid(width - 7) == range(8, 14);
    QCOMPARE(sidesKept, stretched);
}

void tst_SkinnedButton::widthRestoresNaturalFaces()
{
    SkinnedButton button;
    button.setPixmap(SkinnedButton::Normal, columns(15, 3));
    // Goes wider, narrower and wider again before 0 asks for the natural width. If each resize
    // worked on the previous result, the columns lost at width 7 could not come back.
    for (int width : {40, 7, 60, 0}) {
        button.setWidth(width);
    }
    // With the natural width restored, the extra Natural entry must be gone as well.
    QCOMPARE(button.pixmaps().keys(), QList<SkinnedButton::State>{SkinnedButton::Normal});
    QCOMPARE(sourceColumns(button.pixmap(SkinnedButton::Normal)), range(0, 14));

    button.setWidth(40);
    // Asking for the natural width by its number has the same effect as 0.
    button.setWidth(15);
    QCOMPARE(button.pixmaps().keys(), QList<SkinnedButton::State>{SkinnedButton::Normal});
}

void tst_SkinnedButton::emptyTextGivesWidthTen()
{
    SkinnedButton button;
    button.setPixmap(SkinnedButton::Normal, filled(15, 31, Qt::red));
    button.setText(QString());
    // The face is 15 wide, yet an empty text brings the button down to 10. The height stays that
    // of the face.
    QCOMPARE(button.width(), 10);
    QCOMPARE(button.boundingRect(), QRectF(0, 0, 10, 31));
}

void tst_SkinnedButton::missingFacePaintsGreen()
{
    WideButton button;
    button.setText(QStringLiteral("x"));
    const QImage image = paintItem(&button);
    // Two opposite corners of the 20 x 10 rectangle are sampled, to show that the green reaches
    // its edges.
    QCOMPARE(image.pixelColor(19, 0), QColor(0, 255, 0));
    QCOMPARE(image.pixelColor(0, 9), QColor(0, 255, 0));
}

void tst_SkinnedButton::clickGuard()
{
    QGraphicsScene scene;
    SkinnedButton* button = redButton(scene);
    QSignalSpy clicked(button, &SkinnedButton::clicked);

    sendMouse(button, QEvent::GraphicsSceneMousePress, QPointF(5, 5));
    QCOMPARE(button->state(), SkinnedButton::Pressed);
    sendMouse(button, QEvent::GraphicsSceneMouseRelease, QPointF(5, 5));
    QCOMPARE(clicked.count(), 1);
    // The pointer is still over the button after the release, so it goes to Hover and not to
    // Normal.
    QCOMPARE(button->state(), SkinnedButton::Hover);

    // The second release follows within 100 ms: no click.
    sendMouse(button, QEvent::GraphicsSceneMousePress, QPointF(5, 5));
    sendMouse(button, QEvent::GraphicsSceneMouseRelease, QPointF(5, 5));
    QCOMPARE(clicked.count(), 1);

    // Waits past the 100 ms guard; without the pause the next release would be swallowed like the
    // one before.
    QTest::qWait(150);
    sendMouse(button, QEvent::GraphicsSceneMousePress, QPointF(5, 5));
    sendMouse(button, QEvent::GraphicsSceneMouseRelease, QPointF(5, 5));
    QCOMPARE(clicked.count(), 2);
    // A release without a press clicks nothing.
    QTest::qWait(150);
    // Enough time has passed since the last click, so only the absent press can be what stops this
    // one.
    sendMouse(button, QEvent::GraphicsSceneMouseRelease, QPointF(5, 5));
    QCOMPARE(clicked.count(), 2);
}

void tst_SkinnedButton::releaseOutside()
{
    QGraphicsScene scene;
    SkinnedButton* button = redButton(scene);
    QSignalSpy clicked(button, &SkinnedButton::clicked);

    sendMouse(button, QEvent::GraphicsSceneMousePress, QPointF(5, 5));
    // The button is 40 wide, so x = 50 is outside: the press is dropped without a click, and the
    // state returns to Normal instead of Hover.
    sendMouse(button, QEvent::GraphicsSceneMouseRelease, QPointF(50, 5));
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(button->state(), SkinnedButton::Normal);
}

void tst_SkinnedButton::disabledStillReportsHover()
{
    QGraphicsScene scene;
    SkinnedButton* button = redButton(scene);
    QSignalSpy entered(button, &SkinnedButton::entered);
    QSignalSpy leaved(button, &SkinnedButton::leaved);
    QSignalSpy clicked(button, &SkinnedButton::clicked);

    button->disable();
    // Hover signals are still emitted while disabled, but neither hover nor mouse events may move
    // the state away from Disabled.
    sendHover(button, QEvent::GraphicsSceneHoverEnter);
    QCOMPARE(button->state(), SkinnedButton::Disabled);
    sendMouse(button, QEvent::GraphicsSceneMousePress, QPointF(5, 5));
    sendMouse(button, QEvent::GraphicsSceneMouseRelease, QPointF(5, 5));
    sendHover(button, QEvent::GraphicsSceneHoverLeave);
    QCOMPARE(button->state(), SkinnedButton::Disabled);
    QCOMPARE(entered.count(), 1);
    QCOMPARE(leaved.count(), 1);
    QCOMPARE(clicked.count(), 0);
    QVERIFY(!button->isEnabled());

    button->enable();
    QCOMPARE(button->state(), SkinnedButton::Normal);
    sendHover(button, QEvent::GraphicsSceneHoverEnter);
    // Enabling a button that is already enabled and under the pointer must not reset it to Normal.
    button->enable();
    QCOMPARE(button->state(), SkinnedButton::Hover);
    // enable(false) has to end in the same state as disable().
    button->enable(false);
    QCOMPARE(button->state(), SkinnedButton::Disabled);
}

void tst_SkinnedButton::onlyVisibleOnMouseOver()
{
    QGraphicsScene scene;
    auto* button = new SkinnedButton;
    button->setPixmap(SkinnedButton::Normal, filled(40, 20, Qt::red));
    button->setOnlyVisibleOnMouseOver(true);
    button->setTextColor(Qt::black, SkinnedButton::Normal);
    button->setText(QStringLiteral("III"));
    // Setting a text can change the width, as the empty text does, so the width is fixed
    // afterwards. The face and the pixel loop below count on 40.
    button->setWidth(40);
    scene.addItem(button);

    QCOMPARE(button->pixmaps().value(SkinnedButton::Hidden).size(), QSize(40, 20));
    QImage image = paintItem(button);
    // The transparent face, with the text still drawn.
    QCOMPARE(image.pixelColor(1, 1).alpha(), 0);
    // Looks along the middle row for a pixel that is not transparent. The place of the letters
    // depends on the font, but upright strokes cross this row wherever they stand.
    bool textDrawn = false;
    for (int x = 0; x < 40; ++x)
        textDrawn = textDrawn || image.pixelColor(x, 10).alpha() > 0;
    QVERIFY(textDrawn);
    saveScreenshot(&scene, QStringLiteral("only-visible-on-mouse-over"));

    // Under the pointer the Normal face stands in for the missing Hover one.
    sendHover(button, QEvent::GraphicsSceneHoverEnter);
    image = paintItem(button);
    QCOMPARE(image.pixelColor(1, 1), QColor(Qt::red));
}

void tst_SkinnedButton::swapFaces()
{
    SkinnedButton button;
    button.setPixmap(SkinnedButton::Normal, filled(25, 25, Qt::red));
    button.setPixmap(SkinnedButton::Pressed, filled(25, 25, Qt::blue));
    // Exchanges the two faces in place, so each state now shows the other's colour.
    button.swap(SkinnedButton::Normal, SkinnedButton::Pressed);
    QCOMPARE(button.pixmap(SkinnedButton::Normal).toImage().pixelColor(0, 0), QColor(Qt::blue));
    QCOMPARE(button.pixmap(SkinnedButton::Pressed).toImage().pixelColor(0, 0), QColor(Qt::red));
    // A missing face swaps as a null one.
    button.swap(SkinnedButton::Normal, SkinnedButton::Disabled);
    // Normal now holds the null face, and Disabled has an entry that it lacked before the swap.
    QVERIFY(button.pixmaps().value(SkinnedButton::Normal).isNull());
    QVERIFY(button.pixmaps().contains(SkinnedButton::Disabled));
}

void tst_SkinnedButton::fancyGeometry()
{
    QGraphicsScene scene;
    auto* button = new SkinnedButton;
    button->setPixmap(SkinnedButton::Normal, filled(100, 24, Qt::darkGreen));
    auto* fancy = new FancySkinnedButton(button, filled(10, 30, Qt::red), filled(12, 26, Qt::blue));
    scene.addItem(fancy);
    QSignalSpy clicked(fancy, &FancySkinnedButton::clicked);

    // The widths add up, 10 + 100 + 12 = 122, and the height is that of the tallest piece, the
    // left picture's 30.
    QCOMPARE(fancy->boundingRect(), QRectF(0, 0, 122, 30));
    // The button starts one pixel past the left picture, which covers x 0 to 9.
    QCOMPARE(button->pos(), QPointF(11, 0));
    QCOMPARE(button->parentItem(), fancy);
    // Two separate links: the parent item sets position and painting in the scene, the QObject
    // parent covers ownership among objects.
    QCOMPARE(button->parent(), fancy);

    const QImage image = paintItem(fancy);
    // The right picture starts at 10 + 100 = 110.
    QCOMPARE(image.pixelColor(110, 0), QColor(Qt::blue));
    // The button covers x 11 to 110 here, so a clear pixel at 109 shows that the frame's own
    // painting leaves its child out.
    QCOMPARE(image.pixelColor(109, 0).alpha(), 0);
    saveScreenshot(&scene, QStringLiteral("fancy-button"));

    // The events go to the inner button, but the spy listens to the frame, which has to pass the
    // click on.
    sendMouse(button, QEvent::GraphicsSceneMousePress, QPointF(5, 5));
    sendMouse(button, QEvent::GraphicsSceneMouseRelease, QPointF(5, 5));
    QCOMPARE(clicked.count(), 1);

    // The button goes with its frame.
    QPointer<SkinnedButton> guard(button);
    // A QPointer turns null when its object is destroyed. Deleting the frame also takes it out of
    // the scene, so the scene does not delete it a second time.
    delete fancy;
    QVERIFY(guard.isNull());
}

QTEST_MAIN(tst_SkinnedButton)
#include "tst_SkinnedButton.moc"
