#include "Contrast.h"
#include "I18nImage.h"
#include "Resource.h"
#include "SkinnedButton.h"
#include "TestHost.h"

#include <bvo/updater/UpdaterPluginApi.h>

#include <QFile>
#include <QGraphicsScene>
#include <QHash>
#include <QPainter>
#include <QtTest>

using namespace bvo::updater;

namespace {

// WCAG 2's floor for body text.
const double kReadable = 4.5;

QString skin(const QString& name)
{
    return resource<QString>(QStringLiteral("theme/quenzo/") + name);
}

// The colour most of a text picture's opaque pixels have: the word's own
// colour, without the blend of its antialiased edges.
QColor inkColour(const QImage& picture)
{
    QHash<QRgb, int> counts;
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 255)
                ++counts[pixel];
        }
    }
    QRgb most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(most))
            most = it.key();
    }
    return QColor::fromRgba(most);
}

QImage render(QGraphicsItem* item)
{
    const QRectF area = item->boundingRect();
    QImage image(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QGraphicsScene scene;
    scene.addItem(item);
    QPainter painter(&image);
    scene.render(&painter, QRectF(image.rect()), item->sceneBoundingRect());
    painter.end();
    scene.removeItem(item);
    return image;
}

} // namespace

class tst_SkinArt : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void buttonTexts_data();
    void buttonTexts();
    void linkTexts_data();
    void linkTexts();

private:
    std::unique_ptr<TestHost> m_host;
};

void tst_SkinArt::initTestCase()
{
    m_host.reset(new TestHost);
    QVERIFY(m_host->load());
}

void tst_SkinArt::buttonTexts_data()
{
    QTest::addColumn<QString>("face");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("language");

    const QStringList all = {"DE", "EN", "ES", "FR", "IT", "JP", "PT", "RU", "ZH"};
    QStringList withoutJapanese = all;
    withoutJapanese.removeOne("JP");
    const QStringList looks = {"default", "over", "pressed"};
    // The faces each text picture is laid on by the game window.
    const QList<std::tuple<QString, QString, QStringList, QStringList>> buttons = {
        {"play", "play", all, looks},
        {"play", "tutorial", withoutJapanese, looks},
        {"play", "play_disabled", withoutJapanese, {"disabled"}},
        {"update", "update", all, looks},
    };
    for (const auto& [button, text, languages, faces] : buttons) {
        for (const QString& look : faces) {
            for (const QString& language : languages) {
                const QString face = QStringLiteral("btn_%1_%2.png").arg(button, look);
                QTest::addRow("%s on %s, %s", qPrintable(text), qPrintable(face), qPrintable(language))
                    << face << text << language;
            }
        }
    }
}

// Every button word is drawn in its own language, inside its face, and
// reads on it: the worst face pixel under the word's bounding box, taken
// from the face picture itself (the word covers it at run time), against the
// word's colour.
void tst_SkinArt::buttonTexts()
{
    QFETCH(QString, face);
    QFETCH(QString, text);
    QFETCH(QString, language);

    const QString textPicture = skin(QStringLiteral("txt/%1_%2.png").arg(text, language));
    QVERIFY2(QFile::exists(textPicture), qPrintable(textPicture));
    m_host->api()->setSetting(QStringLiteral("i18n.lang"), language);
    const QImage background(skin(face));
    const QImage composed =
        bv_build_i18n_image(skin(face), skin(QStringLiteral("txt/%1_%(lang).png").arg(text)), m_host->api()).toImage();

    const QRect word = changedArea(composed, background);
    QVERIFY2(!word.isEmpty(), "the face carries no word");
    QVERIFY2(background.rect().adjusted(4, 4, -4, -4).contains(word),
             qPrintable(QStringLiteral("the word spills over the face's edge: %1,%2 %3x%4")
                            .arg(word.x()).arg(word.y()).arg(word.width()).arg(word.height())));
    const QColor ink = inkColour(QImage(textPicture));
    const double contrast = worstContrast(background, word, ink);
    QVERIFY2(contrast >= kReadable,
             qPrintable(QStringLiteral("%1 on %2: %3").arg(ink.name(), face).arg(contrast, 0, 'f', 2)));
}

void tst_SkinArt::linkTexts_data()
{
    QTest::addColumn<QString>("face");
    QTest::addColumn<QColor>("colour");

    // The community menu's words, and the learn-more button's on either face.
    const QColor mint(147, 237, 220);
    QTest::newRow("mint on the link face") << "btn_carousel_link_default.png" << mint;
    QTest::newRow("mint on the hovered link face") << "btn_carousel_link_over.png" << mint;
    QTest::newRow("white on the hovered link face") << "btn_carousel_link_over.png" << QColor(Qt::white);
    QTest::newRow("white on the pressed link face") << "btn_carousel_link_default.png" << QColor(Qt::white);
}

// The link buttons draw their words themselves over a stretched face: the
// word's box comes from a render with and one without the word.
void tst_SkinArt::linkTexts()
{
    QFETCH(QString, face);
    QFETCH(QColor, colour);

    bv_register_skin_fonts();
    SkinnedButton button;
    button.setPixmap(SkinnedButton::Normal, QPixmap(skin(face)));
    button.setTextFont(QFont(QStringLiteral("Zag Bold"), 12));
    button.setText(QStringLiteral("Learn More"));
    button.setWidth(button.width() + 20);
    button.setTextColor(colour, SkinnedButton::Normal);
    const QImage with = render(&button);
    button.setTextColor(Qt::transparent, SkinnedButton::Normal);
    const QImage without = render(&button);

    const QRect word = changedArea(with, without);
    QVERIFY(!word.isEmpty());
    const double contrast = worstContrast(without, word, colour);
    QVERIFY2(contrast >= kReadable, qPrintable(QString::number(contrast, 'f', 2)));
}

QTEST_MAIN(tst_SkinArt)
#include "tst_SkinArt.moc"
