/*
 * Checks the annotations that lie over a carousel picture: how their markup is cleaned, which
 * presses open a link, what background they paint and when they react to hovering. Items are
 * mostly placed in a scene, sent mouse or hover events directly, and rendered to an image whose
 * pixels are compared with the expected look.
 */
#include "AnnotationItem.h"
#include "OpenedUrls.h"
#include "Resource.h"
#include "SceneEvents.h"
#include "Screenshots.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QtTest>

using bvo::updater::AnnotationItem;
using bvo::updater::sanitize_text;

namespace {

// The carousel picture beneath the annotations: counts the presses it gets.
class Picture : public QGraphicsRectItem
{
public:
    using QGraphicsRectItem::QGraphicsRectItem;
    int presses = 0;

protected:
    // The count rises only when no item above has taken the press. Accepting it makes this item
    // the scene's mouse grabber until the release.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override
    {
        ++presses;
        event->accept();
    }
};

// sendEvent delivers synchronously, so the counters can be read as soon as this returns.
void pressScene(QGraphicsScene& scene, const QPointF& at)
{
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setScenePos(at);
    press.setButton(Qt::LeftButton);
    press.setButtons(Qt::LeftButton);
    QCoreApplication::sendEvent(&scene, &press);
    // The release leaves buttons() empty, which is what makes the scene drop its mouse grabber.
    // Without it the next press would go to the item that took this one, wherever it landed.
    QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
    release.setScenePos(at);
    release.setButton(Qt::LeftButton);
    QCoreApplication::sendEvent(&scene, &release);
}

} // namespace

// QtTest runs a slot once for each row of the _data slot with the same name, and once when there
// is no such slot.
class tst_AnnotationItem : public QObject
{
    Q_OBJECT

private slots:
    void sanitize_data();
    void sanitize();
    void pressIsConsumed_data();
    void pressIsConsumed();
    void background_data();
    void background();
    void hoverNeedsHoverColour();
    void richText();
};

void tst_AnnotationItem::sanitize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cleaned");
    QTest::addColumn<int>("alignment");

    // Left is the result for an explicit left as well as for anything not recognised; the two
    // differ only in whether the declaration is removed from the text.
    const int left = Qt::AlignLeft;
    // Centre is the one value that also centres vertically; the right rows expect AlignRight
    // alone.
    QTest::newRow("centre only") << "<p style=\"text-align:center;\">News</p>" << "<p style=\"\">News</p>"
                                 << int(Qt::AlignHCenter | Qt::AlignVCenter);
    // Blanks around the colon and before the semicolon are tolerated and go with the declaration,
    // while the blank after "color:red;" stays.
    QTest::newRow("right with blanks") << "<p style=\"color:red; text-align : right ;\">x</p>"
                                       << "<p style=\"color:red; \">x</p>" << int(Qt::AlignRight);
    QTest::newRow("left") << "<p style=\"text-align:left;\">x</p>" << "<p style=\"\">x</p>" << left;
    QTest::newRow("Text-Align not recognised") << "<p style=\"Text-Align:right;\">x</p>"
                                               << "<p style=\"Text-Align:right;\">x</p>" << left;
    QTest::newRow("justify not recognised") << "<p style=\"text-align:justify;\">x</p>"
                                            << "<p style=\"text-align:justify;\">x</p>" << left;
    // The closing semicolon is part of what is matched: without it the text stays whole and the
    // alignment falls back to left.
    QTest::newRow("no semicolon") << "<p style=\"text-align:center\">x</p>" << "<p style=\"text-align:center\">x</p>"
                                  << left;
    // The first paragraph decides the alignment of the whole item; the second declaration stays in
    // the markup.
    QTest::newRow("first declaration only")
        << "<p style=\"text-align:right;\">a</p><p style=\"text-align:center;\">b</p>"
        << "<p style=\"\">a</p><p style=\"text-align:center;\">b</p>" << int(Qt::AlignRight);
    QTest::newRow("londrina") << "<span style=\"font-family:londrina;\">Big</span>"
                              << "<span style=\"font-family:'Londrina Solid';\">Big</span>" << left;
    // The font name is replaced wherever it occurs in the text, not just inside a font-family
    // declaration, and only in lower case.
    QTest::newRow("every londrina") << "londrina, londrina" << "'Londrina Solid', 'Londrina Solid'" << left;
    QTest::newRow("Londrina in capitals left alone") << "font-family:Londrina;" << "font-family:Londrina;" << left;
    QTest::newRow("plain text") << "Double XP weekend" << "Double XP weekend" << left;
}

void tst_AnnotationItem::sanitize()
{
    QFETCH(QString, text);
    QFETCH(QString, cleaned);
    QFETCH(int, alignment);

    const QPair<QString, Qt::Alignment> result = sanitize_text(text);
    QCOMPARE(result.first, cleaned);
    QCOMPARE(int(result.second), alignment);

    // The same row goes through the item: setText must apply the cleaning, so text() returns the
    // cleaned markup and not what was passed in.
    AnnotationItem item;
    item.setText(text);
    QCOMPARE(item.text(), cleaned);
    QCOMPARE(int(item.alignment()), alignment);
}

void tst_AnnotationItem::pressIsConsumed_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opened");

    // In every row the annotation must keep the press from the picture; the rows differ in whether
    // a URL is opened as well.
    QTest::newRow("no link") << QString() << false;
    QTest::newRow("web link") << "https://quenzo.example/event" << true;
    QTest::newRow("host link from a remote document") << "bvo://diagnostictool-open" << false;
    QTest::newRow("local file") << "file:///etc/passwd" << false;
}

void tst_AnnotationItem::pressIsConsumed()
{
    QFETCH(QString, link);
    QFETCH(bool, opened);

    OpenedUrls urls;
    QGraphicsScene scene;
    auto* picture = new Picture(0, 0, 200, 100);
    scene.addItem(picture);
    // As a child of the picture the annotation is stacked above it and is offered the press first;
    // if it ignored the press, the picture would count it. It covers x 10 to 90 and y 10 to 50.
    // The scene owns the picture and the picture owns the annotation, so neither is deleted here.
    auto* annotation = new AnnotationItem(picture);
    annotation->setSize(QSize(80, 40));
    annotation->setPos(10, 10);
    annotation->setLink(QUrl(link));

    pressScene(scene, QPointF(20, 20));
    QCOMPARE(picture->presses, 0);
    QCOMPARE(urls.urls().size(), opened ? 1 : 0);
    // This point is on the picture but outside the annotation. It proves that the picture does
    // receive presses, so the zero above is not a result of the setup.
    pressScene(scene, QPointF(150, 80));
    QCOMPARE(picture->presses, 1);
}

void tst_AnnotationItem::background_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("hoverBackground");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<QColor>("expected"); // premultiplied look of an inner pixel; invalid: nothing drawn

    const QColor opaque(200, 0, 0);
    const QColor hover(0, 0, 200);
    QTest::newRow("background") << opaque << hover << false << opaque;
    QTest::newRow("hover colour under the pointer") << opaque << hover << true << hover;
    // A transparent hover colour is valid and replaces the background, leaving nothing drawn; the
    // invalid QColor() of the next row means no hover colour at all.
    QTest::newRow("transparent hover colour") << opaque << QColor(Qt::transparent) << true << QColor();
    QTest::newRow("no hover colour: background stays") << opaque << QColor() << true << opaque;
    QTest::newRow("transparent background") << QColor(Qt::transparent) << QColor() << false << QColor();
    // Painter opacity 0 comes from the background's alpha.
    QTest::newRow("transparent background, hovered") << QColor(Qt::transparent) << hover << true << QColor();
    // Alpha 128 counts twice: about a quarter.
    QTest::newRow("half transparent") << QColor(200, 0, 0, 128) << QColor() << false << QColor(200, 0, 0, 64);
}

void tst_AnnotationItem::background()
{
    QFETCH(QColor, background);
    QFETCH(QColor, hoverBackground);
    QFETCH(bool, hovered);
    QFETCH(QColor, expected);

    QGraphicsScene scene;
    auto* item = new AnnotationItem;
    scene.addItem(item);
    item->setSize(QSize(60, 30));
    item->setBackgroungColor(background);
    item->setBackgroungColorOver(hoverBackground);
    if (hovered) {
        sendHover(item, QEvent::GraphicsSceneHoverEnter);
    }
    const QImage image = paintItem(item);
    const QColor inner = image.pixelColor(30, 15);
    // An invalid expected colour stands for nothing drawn. Only alpha is compared, and the return
    // skips the edge checks below, which need a painted background.
    if (!expected.isValid()) {
        QCOMPARE(inner.alpha(), 0);
        return;
    }
    // Blending in 8-bit channels rounds, hence the tolerance of 2: alpha 128 applied twice gives
    // 128 * 128 / 255, about 64.
    QVERIFY2(qAbs(inner.alpha() - expected.alpha()) <= 2, qPrintable(inner.name(QColor::HexArgb)));
    QVERIFY2(qAbs(inner.red() - expected.red()) <= 2 && qAbs(inner.blue() - expected.blue()) <= 2,
             qPrintable(inner.name(QColor::HexArgb)));
    // Inset by one unit, square corners.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QVERIFY(image.pixelColor(1, 1).alpha() > 0);
}

// Hover events are switched on by the first valid hover colour and stay on: an invalid colour
// neither enables them on a new item nor disables them later.
void tst_AnnotationItem::hoverNeedsHoverColour()
{
    AnnotationItem item;
    QVERIFY(!item.acceptHoverEvents());
    item.setBackgroungColorOver(QColor());
    QVERIFY(!item.acceptHoverEvents());
    item.setBackgroungColorOver(QColor(Qt::blue));
    QVERIFY(item.acceptHoverEvents());
    item.setBackgroungColorOver(QColor());
    QVERIFY(item.acceptHoverEvents());
}

void tst_AnnotationItem::richText()
{
    // Registered before the text is set, so that the skin's fonts are available when the markup is
    // laid out.
    bvo::updater::bv_register_skin_fonts();
    QGraphicsScene scene;
    auto* item = new AnnotationItem;
    scene.addItem(item);
    item->setSize(QSize(300, 60));
    // A black background keeps red at 0, so a red value above 128 can only come from the white
    // letters.
    item->setBackgroungColor(QColor(0, 0, 0, 200));
    item->setText(QStringLiteral("<p style=\"text-align:center;\"><span style=\"color:#ffffff; font-family:londrina; "
                                 "font-size:20px;\">Double XP weekend</span></p>"));
    const QImage image = paintItem(item);
    // Centred both ways: the text stays clear of the edges.
    bool leftEdgeInk = false;
    bool middleInk = false;
    // All 60 rows are scanned: column 5 must stay free of letters, while columns 100 to 199, the
    // middle third of the 300 wide item, must contain some.
    for (int y = 0; y < 60; ++y) {
        leftEdgeInk = leftEdgeInk || image.pixelColor(5, y).red() > 128;
        for (int x = 100; x < 200; ++x)
            middleInk = middleInk || image.pixelColor(x, y).red() > 128;
    }
    QVERIFY(middleInk);
    QVERIFY(!leftEdgeInk);
    saveScreenshot(&scene, QStringLiteral("annotation"));
}

// Supplies main() with the application object that fonts and graphics items need. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_AnnotationItem)
#include "tst_AnnotationItem.moc"
