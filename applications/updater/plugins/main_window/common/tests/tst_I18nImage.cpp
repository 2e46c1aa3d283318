/*
 * Checks how bv_build_i18n_image() picks a text picture for the current language and draws it
 * centred on a background. The language comes from a settings object registered with the plugin
 * manager's API. The lookup test writes single-coloured pictures to a temporary directory, so the
 * colour of a pixel tells which file was chosen and where it was drawn; the last test uses
 * pictures of the compiled skin.
 */
#include "I18nImage.h"
#include "MemorySettingsManager.h"
#include "Resource.h"

#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginsManager.h>

#include <QTemporaryDir>
#include <QtTest>

using bvo::updater::bv_build_i18n_image;
using bvo::updater::resource;

namespace {

// Must differ from each colour in languageColour(), or a missing text picture could not be told
// from a drawn one.
const QColor kBackground(200, 0, 0);

// Each spelling has its own colour, so upper and lower case files can be told apart. An unknown
// code gives an invalid colour.
QColor languageColour(const QString& code)
{
    static const QMap<QString, QColor> colours = {{"FR", QColor(0, 0, 200)},
                                                  {"fr", QColor(0, 200, 0)},
                                                  {"EN", QColor(200, 200, 0)},
                                                  {"en", QColor(0, 200, 200)}};
    return colours.value(code);
}

// The picture format follows from the suffix of the path; false means that nothing could be saved.
bool writeImage(const QString& path, int w, int h, const QColor& colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image.save(path);
}

} // namespace

class tst_I18nImage : public QObject
{
    Q_OBJECT

private slots:
    void lookupOrder_data();
    void lookupOrder();
    void missingBackground();
    void skinButtonFace();
};

void tst_I18nImage::lookupOrder_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("chosen"); // empty: the bare background

    // Rows that use the full list need a file system that respects case; elsewhere play_fr.png
    // would replace play_FR.png.
    const QStringList all = {"FR", "fr", "EN", "en"};
    QTest::newRow("fr: upper case first") << "fr" << all << "FR";
    QTest::newRow("fr: then lower case") << "fr" << QStringList{"fr", "EN", "en"} << "fr";
    QTest::newRow("fr: then EN") << "fr" << QStringList{"EN", "en"} << "EN";
    QTest::newRow("fr: then en") << "fr" << QStringList{"en"} << "en";
    // A language set in capitals is also tried in lower case before English.
    QTest::newRow("FR set in capitals") << "FR" << QStringList{"fr"} << "fr";
    QTest::newRow("unset: EN") << QString() << all << "EN";
    QTest::newRow("no text picture: bare background") << "fr" << QStringList() << QString();
}

void tst_I18nImage::lookupOrder()
{
    QFETCH(QString, language);
    QFETCH(QStringList, present);
    QFETCH(QString, chosen);

    QTemporaryDir dir;
    const QString background = dir.filePath(QStringLiteral("btn_play_default.png"));
    QVERIFY(writeImage(background, 140, 42, kBackground));
    for (const QString& code : present)
        QVERIFY(writeImage(dir.filePath(QStringLiteral("play_%1.png").arg(code)), 100, 20, languageColour(code)));

    bvo::updater::UpdaterPluginsManager manager;
    QVariantMap settings;
    // Tests for null, not empty: the row without a language leaves the key out altogether, so the
    // default applies.
    if (!language.isNull())
        settings.insert(QStringLiteral("i18n.lang"), language);
    manager.api()->addObject(new MemorySettingsManager(settings));

    // The builder replaces %(lang) with each candidate in turn; for "fr" these are FR, fr, EN and
    // en, and the first file that exists wins.
    const QImage face =
        bv_build_i18n_image(background, dir.filePath(QStringLiteral("play_%(lang).png")), manager.api()).toImage();
    QCOMPARE(face.size(), QSize(140, 42));
    // With no text picture the inner points are expected to show the background too, so that row
    // runs through the same checks.
    const QColor text = chosen.isEmpty() ? kBackground : languageColour(chosen);
    // Centres (69, 20) and (49, 9): the text picture covers (20, 11) to (119, 30).
    QCOMPARE(face.pixelColor(20, 11), text);
    QCOMPARE(face.pixelColor(119, 30), text);
    // The offset is the difference of the centres, 69 - 49 = 20 and 20 - 9 = 11. The next four
    // points lie one pixel beyond the left, top, right and bottom edges.
    QCOMPARE(face.pixelColor(19, 11), kBackground);
    QCOMPARE(face.pixelColor(20, 10), kBackground);
    QCOMPARE(face.pixelColor(120, 30), kBackground);
    QCOMPARE(face.pixelColor(119, 31), kBackground);
}

// A text picture alone is not enough: without its background the result is a null pixmap.
void tst_I18nImage::missingBackground()
{
    QTemporaryDir dir;
    QVERIFY(writeImage(dir.filePath(QStringLiteral("play_EN.png")), 100, 20, Qt::blue));
    QVERIFY(bv_build_i18n_image(dir.filePath(QStringLiteral("none.png")), dir.filePath(QStringLiteral("play_%(lang).png")),
                                nullptr)
                .isNull());
}

// The game's play button: a 190 x 48 background and its 190 x 28 text from
// the compiled skin.
void tst_I18nImage::skinButtonFace()
{
    bvo::updater::UpdaterPluginsManager manager;
    manager.api()->addObject(new MemorySettingsManager({{QStringLiteral("i18n.lang"), QStringLiteral("jp")}}));
    const QPixmap plain = resource<QPixmap>(QStringLiteral("theme/quenzo/btn_play_default.png"));
    const QPixmap face = bv_build_i18n_image(resource<QString>(QStringLiteral("theme/quenzo/btn_play_default.png")),
                                             resource<QString>(QStringLiteral("theme/quenzo/txt/play_%(lang).png")),
                                             manager.api());
    // The result keeps the size of the background; only the contents differ from the plain
    // picture.
    QCOMPARE(face.size(), QSize(190, 48));
    QVERIFY(face.toImage() != plain.toImage());
    const QPixmap tutorial = bv_build_i18n_image(resource<QString>(QStringLiteral("theme/quenzo/btn_play_default.png")),
                                                 resource<QString>(QStringLiteral("theme/quenzo/txt/tutorial_%(lang).png")),
                                                 manager.api());
    // No Japanese tutorial text: the English one.
    const QPixmap english = bv_build_i18n_image(resource<QString>(QStringLiteral("theme/quenzo/btn_play_default.png")),
                                                resource<QString>(QStringLiteral("theme/quenzo/txt/tutorial_EN.png")),
                                                nullptr);
    // The expected path names EN outright and has no placeholder, so it needs no settings. The
    // comparison goes through QImage because QPixmap has no equality operator.
    QCOMPARE(tutorial.toImage(), english.toImage());
}

QTEST_MAIN(tst_I18nImage)
#include "tst_I18nImage.moc"
