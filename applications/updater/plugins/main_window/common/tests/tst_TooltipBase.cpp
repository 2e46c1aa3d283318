/*
 * Checks the geometry and painting of two scene items, a tooltip panel and a progress disc. The
 * arithmetic of rounded corners is tested first on bare numbers and paths. After that the items
 * are rendered with paintItem() and single pixels are read back, so a failure in the first group
 * usually explains one in the second. Tests with a _data() partner run once for each row it adds.
 */
#include "ProgressDisc.h"
#include "RoundRect.h"
#include "SceneEvents.h"
#include "Screenshots.h"
#include "TooltipBase.h"

#include <QGraphicsScene>
#include <QPainterPath>
#include <QtTest>

using bvo::updater::ProgressDisc;
using bvo::updater::TooltipBase;


class tst_TooltipBase : public QObject
{
    Q_OBJECT

private slots:
    void roundness_data();
    void roundness();
    void roundRectPort();
    void paintsInsetTranslucentPanel();
    void propertiesOnlyStore();
    void progressDisc_data();
    void progressDisc();
};

void tst_TooltipBase::roundness_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<int>("radius");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");

    // The shorter side keeps the radius, and the longer side gets radius * shorter / longer with
    // the fraction cut off: 15 * 98 / 198 is 7.42 and gives 7.
    QTest::newRow("200 x 100 box, inset") << QSizeF(198, 98) << 15 << 7 << 15;
    QTest::newRow("square") << QSizeF(98, 98) << 15 << 15 << 15;
    QTest::newRow("tall") << QSizeF(50, 100) << 10 << 10 << 5;
    // Tells cutting from rounding: 10 * 98 / 498 is 1.97, and the expected value is 1, not 2.
    QTest::newRow("error box 500 x 100, inset") << QSizeF(498, 98) << 10 << 1 << 10;
}

void tst_TooltipBase::roundness()
{
    QFETCH(QSizeF, size);
    QFETCH(int, radius);
    QFETCH(int, x);
    QFETCH(int, y);

    const QPair<int, int> corners = TooltipBase::roundness(size, radius);
    QCOMPARE(corners.first, x);
    QCOMPARE(corners.second, y);
}

// The percentage form of rounded rectangles: radii are per cent of half the
// sides, clamped to 99, and no roundness is a plain rectangle.
void tst_TooltipBase::roundRectPort()
{
    const QRectF rect(1, 1, 198, 98);
    QPainterPath rounded;
    bvo::updater::bv_add_round_rect(rounded, rect, 7, 15);
    QCOMPARE(rounded.boundingRect(), rect);
    QVERIFY(!rounded.contains(QPointF(1.5, 1.5)));
    // Radii of 7 % of 99 and 15 % of 49: about 6.9 and 7.4 units.
    QVERIFY(!rounded.contains(QPointF(2.5, 2.5)));
    // Three units in from both sides lies within the corner's curve, while the 1.5 units of the
    // point before do not. Together they bound the radii from both sides.
    QVERIFY(rounded.contains(QPointF(4, 4)));
    // Eight units along an edge is past both radii (6.9 and 7.4), so the shape reaches the
    // straight edge here and on the left side below.
    QVERIFY(rounded.contains(QPointF(9, 1.5)));
    QVERIFY(rounded.contains(QPointF(1.5, 9)));

    QPainterPath clamped;
    bvo::updater::bv_add_round_rect(clamped, rect, 150, 150);
    QPainterPath most;
    bvo::updater::bv_add_round_rect(most, rect, 99, 99);
    QCOMPARE(clamped, most);

    QPainterPath square;
    // One zero radius is enough to make the corners square, even with the other at 15.
    bvo::updater::bv_add_round_rect(square, rect, 0, 15);
    QVERIFY(square.contains(QPointF(1.5, 1.5)));
}

void tst_TooltipBase::paintsInsetTranslucentPanel()
{
    QGraphicsScene scene;
    // The scene takes ownership in addItem(), so the box is never deleted here.
    auto* box = new TooltipBase;
    box->setRect(0, 0, 200, 100);
    box->setColor(Qt::blue);
    scene.addItem(box);
    QCOMPARE(box->boundingRect(), QRectF(0, 0, 200, 100));

    const QImage image = paintItem(box);
    const QColor middle = image.pixelColor(100, 50);
    QCOMPARE(middle.blue(), 255);
    // The default opacity of 0.75 gives an alpha of 0.75 * 255 = 191.25; the tolerance of 2 leaves
    // room for rounding while blending.
    QVERIFY2(qAbs(middle.alpha() - 191) <= 2, qPrintable(QString::number(middle.alpha())));
    QCOMPARE(image.pixelColor(0, 50).alpha(), 0);   // the inset
    QCOMPARE(image.pixelColor(199, 50).alpha(), 0); // the inset
    QCOMPARE(image.pixelColor(2, 2).alpha(), 0);    // a rounded corner
    QVERIFY(image.pixelColor(1, 50).alpha() > 0);
    saveScreenshot(&scene, QStringLiteral("tooltip-base"));
}

void tst_TooltipBase::propertiesOnlyStore()
{
    TooltipBase box;
    QCOMPARE(box.color(), QColor(Qt::black));
    QCOMPARE(box.radius(), 15);
    QCOMPARE(box.opacity(), 0.75);
    box.setOpacity(0.95);
    box.setRadius(10);
    QCOMPARE(box.opacity(), 0.95);
    QCOMPARE(box.radius(), 10);
    // The class's own opacity() hides the one of QGraphicsItem, hence the qualified call. The
    // item's own value must stay at 1.0, because Qt would apply it to the whole item and its
    // children, on top of the panel's colour.
    QCOMPARE(box.QGraphicsItem::opacity(), 1.0);
    QCOMPARE(box.property("opacity").toDouble(), 0.95);
}

void tst_TooltipBase::progressDisc_data()
{
    QTest::addColumn<double>("progress");
    // Quarters that the white pie covers, from twelve o'clock
    // counter-clockwise: top left, bottom left, bottom right, top right.
    QTest::addColumn<QList<bool>>("quarters");

    // The pie shows what is left to do, so it shrinks as progress grows: at 0.25 three quarters
    // stay white and the top right one is the first to go.
    QTest::newRow("nothing done: full disc") << 0.0 << QList<bool>{true, true, true, true};
    QTest::newRow("a quarter done") << 0.25 << QList<bool>{true, true, true, false};
    QTest::newRow("half done: the left half") << 0.5 << QList<bool>{true, true, false, false};
    QTest::newRow("three quarters done") << 0.75 << QList<bool>{true, false, false, false};
    QTest::newRow("done: only the ring") << 1.0 << QList<bool>{false, false, false, false};
}

void tst_TooltipBase::progressDisc()
{
    QFETCH(double, progress);
    QFETCH(QList<bool>, quarters);

    QGraphicsScene scene;
    auto* disc = new ProgressDisc;
    scene.addItem(disc);
    QCOMPARE(disc->boundingRect(), QRectF(0, 0, 20, 20));
    disc->setProgress(progress);
    const QImage image = paintItem(disc);

    // White at opacity 0.5 where the pie is.
    const QList<QPoint> centres = {{6, 6}, {6, 14}, {14, 14}, {14, 6}};
    for (int i = 0; i < centres.size(); ++i) {
        const QColor c = image.pixelColor(centres.at(i));
        // Opacity 0.5 is an alpha of about 127, so the range 100 to 160 accepts the pie and
        // rejects both an empty and an opaque pixel.
        const bool white = c.alpha() > 100 && c.alpha() < 160 && c.red() == 255;
        QVERIFY2(white == quarters.at(i), qPrintable(QStringLiteral("quarter %1: %2").arg(i).arg(c.name(QColor::HexArgb))));
    }
    // The gray ring is always drawn over it.
    const QColor ring = image.pixelColor(10, 0);
    // The red limit of 250 tells the gray ring from the white pie, which may lie beneath it.
    QVERIFY2(ring.alpha() > 100 && ring.red() < 250, qPrintable(ring.name(QColor::HexArgb)));
    saveScreenshot(&scene, QStringLiteral("progress-disc-%1").arg(progress));
}

QTEST_MAIN(tst_TooltipBase)
#include "tst_TooltipBase.moc"
