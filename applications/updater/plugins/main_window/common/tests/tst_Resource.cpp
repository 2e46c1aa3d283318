/*
 * Loads the skin's pictures, word pictures and fonts through resource(), which hands out a path, a
 * pixmap or an image depending on the type asked for. Sizes and a few sampled alpha values are
 * pinned, so a replaced picture that no longer fits its place fails here. Tests with a data
 * function run once for each row it adds. The last test lays pictures out in scenes and saves them
 * for viewing.
 */
#include "Resource.h"
#include "Screenshots.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QtTest>

using bvo::updater::resource;

class tst_Resource : public QObject
{
    Q_OBJECT

private slots:
    void pictureSizes_data();
    void pictureSizes();
    void transparentWhereTinted_data();
    void transparentWhereTinted();
    void frameOpening();
    void textPictures_data();
    void textPictures();
    void missingName();
    void fonts_data();
    void fonts();
    void gallery();
};

void tst_Resource::pictureSizes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");

    // Names are relative to theme/quenzo/. Pictures that stand in for each other or lie on top of
    // each other must agree in size, such as the four play faces at 190 x 48 and the three
    // progress bar layers at 680 x 25.
    const QList<QPair<QString, QSize>> pictures = {
        {"frame_osx.png", {746, 569}},
        {"carousel_placeholder.png", {720, 408}},
        {"btn_play_default.png", {190, 48}},
        {"btn_play_over.png", {190, 48}},
        {"btn_play_pressed.png", {190, 48}},
        {"btn_play_disabled.png", {190, 48}},
        {"btn_carousel_link_default.png", {15, 31}},
        {"btn_carousel_link_over.png", {15, 31}},
        {"btn_more_arrows.png", {14, 14}},
        {"carousel_arrow.png", {53, 300}},
        {"player/big_play_default.png", {91, 91}},
        {"player/background_player.png", {103, 36}},
        {"player/btn_HD_pressed.png", {25, 25}},
        {"player/btn_mute_over.png", {25, 25}},
        {"player/volume_background.png", {91, 25}},
        {"player/volume_btn.png", {7, 13}},
        {"progressbar_filling.png", {680, 25}},
        {"progressbar_background.png", {680, 25}},
        {"progressbar_border.png", {680, 25}},
        {"update_group_square.png", {13, 12}},
        {"update_group_tag.png", {17, 27}},
        {"btn_check.png", {17, 17}},
        {"qzlogo/btn_quenzo_over_pressed.png", {28, 23}},
        {"qzlogo/btn_quenzo_selected_default.png", {28, 23}},
    };
    for (const auto& picture : pictures)
        QTest::newRow(qPrintable(picture.first)) << picture.first << picture.second;
}

void tst_Resource::pictureSizes()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    // A picture that cannot be loaded is null and has size 0 x 0, so this comparison catches
    // missing files too.
    QCOMPARE(resource<QPixmap>(QStringLiteral("theme/quenzo/") + name).size(), size);
}

void tst_Resource::transparentWhereTinted_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("clear");
    QTest::addColumn<QPoint>("solid");

    // The progress display tints the opaque parts of these through their
    // alpha mask.
    QTest::newRow("tag") << "update_group_tag.png" << QPoint(0, 26) << QPoint(8, 5);
    QTest::newRow("check mark") << "btn_check.png" << QPoint(16, 16) << QPoint(7, 13);
    // The point (-1, -1) lies outside the picture and means that there is no clear pixel to check
    // for this row.
    QTest::newRow("square") << "update_group_square.png" << QPoint(-1, -1) << QPoint(6, 6);
}

void tst_Resource::transparentWhereTinted()
{
    QFETCH(QString, name);
    QFETCH(QPoint, clear);
    QFETCH(QPoint, solid);

    const QImage image = resource<QImage>(QStringLiteral("theme/quenzo/") + name);
    // Without an alpha channel each pixel counts as opaque, and a tint through the mask would
    // colour the whole rectangle.
    QVERIFY(image.hasAlphaChannel());
    if (clear != QPoint(-1, -1))
        QCOMPARE(image.pixelColor(clear).alpha(), 0);
    QCOMPARE(image.pixelColor(solid).alpha(), 255);
}

// The carousel shows through the frame at (14, 36), 720 x 408.
void tst_Resource::frameOpening()
{
    const QImage frame = resource<QImage>(QStringLiteral("theme/quenzo/frame_osx.png"));
    // The centre of the opening: half of 720 and half of 408 added to its corner.
    QCOMPARE(frame.pixelColor(14 + 360, 36 + 204).alpha(), 0);
    QCOMPARE(frame.pixelColor(14, 36).alpha(), 0);
    // The last pixel inside the opening: 14 + 720 - 1 and 36 + 408 - 1. The two points after it
    // lie outside the opening, where the frame must be solid.
    QCOMPARE(frame.pixelColor(733, 443).alpha(), 0);
    QCOMPARE(frame.pixelColor(5, 5).alpha(), 255);
    QCOMPARE(frame.pixelColor(373, 500).alpha(), 255);
}

void tst_Resource::textPictures_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("japanese");
    QTest::addColumn<QSize>("size");

    QTest::newRow("play") << "play" << true << QSize(190, 28);
    QTest::newRow("play_disabled") << "play_disabled" << false << QSize(190, 28);
    QTest::newRow("tutorial") << "tutorial" << false << QSize(190, 28);
    QTest::newRow("update") << "update" << true << QSize(150, 24);
}

void tst_Resource::textPictures()
{
    QFETCH(QString, text);
    QFETCH(bool, japanese);
    QFETCH(QSize, size);

    // These eight languages are required for each text. Japanese is checked separately below,
    // since only some texts have it.
    for (const char* code : {"DE", "EN", "ES", "FR", "IT", "PT", "RU", "ZH"}) {
        const QImage image = resource<QImage>(QStringLiteral("theme/quenzo/txt/%1_%2.png").arg(text, QLatin1String(code)));
        QCOMPARE(image.size(), size);
        // Laid over a button face: transparent but for the text.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }
    // Works both ways: a Japanese picture that goes missing fails, and so does one that turns up
    // where the row says there is none.
    QCOMPARE(QFile::exists(resource<QString>(QStringLiteral("theme/quenzo/txt/%1_JP.png").arg(text))), japanese);
}

void tst_Resource::missingName()
{
    // A path is built without checking that the file exists; the picture types report a missing
    // file as a null object.
    QCOMPARE(resource<QString>(QStringLiteral("theme/quenzo/none.png")), QStringLiteral(":/theme/quenzo/none.png"));
    QVERIFY(resource<QPixmap>(QStringLiteral("theme/quenzo/none.png")).isNull());
    QVERIFY(resource<QImage>(QStringLiteral("theme/quenzo/none.png")).isNull());
}

void tst_Resource::fonts_data()
{
    QTest::addColumn<QString>("family");

    for (const char* family : {"Zag Bold", "Myriad pro", "Miriad Pro", "Londrina Solid"})
        QTest::newRow(family) << QString::fromLatin1(family);
}

// Every family the skin asks for is the embedded font, so texts measure the
// same on every machine.
void tst_Resource::fonts()
{
    QFETCH(QString, family);

    QVERIFY(QFile::exists(resource<QString>(QStringLiteral("theme/quenzo/gisha.ttf"))));
    QVERIFY(QFile::exists(resource<QString>(QStringLiteral("theme/quenzo/zag_bold.otf"))));
    // The fonts have to be registered before the lookups below, or the family names would be
    // matched against the machine's own fonts.
    bvo::updater::bv_register_skin_fonts();
    QFont font(family, 12);
    // QFontInfo names the family really used after matching, whereas QFont::family() would just
    // repeat the name asked for.
    QCOMPARE(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
    const QString sample = QStringLiteral("Learn More");
    QCOMPARE(QFontMetrics(font).horizontalAdvance(sample),
             QFontMetrics(QFont(QStringLiteral("DejaVu Sans"), 12)).horizontalAdvance(sample));
}

void tst_Resource::gallery()
{
    QGraphicsScene scene;
    int x = 0;
    for (const char* name : {"btn_play_default.png", "btn_play_disabled.png", "btn_update_default.png",
                             "update_group_tag.png", "btn_check.png", "qzlogo/btn_quenzo_default.png",
                             "player/background_player.png", "txt/play_FR.png"}) {
        auto* item = scene.addPixmap(resource<QPixmap>(QStringLiteral("theme/quenzo/") + QLatin1String(name)));
        item->setPos(x, 0);
        // Leaves a gap of 4 pixels: the first face is 190 wide, so the second starts at 194.
        x += int(item->boundingRect().width()) + 4;
    }
    QVERIFY(!saveScreenshot(&scene, QStringLiteral("skin-pictures")).isEmpty());
    QGraphicsScene frame;
    frame.addPixmap(resource<QPixmap>(QStringLiteral("theme/quenzo/frame_osx.png")));
    QVERIFY(!saveScreenshot(&frame, QStringLiteral("frame")).isEmpty());
}

QTEST_MAIN(tst_Resource)
#include "tst_Resource.moc"
