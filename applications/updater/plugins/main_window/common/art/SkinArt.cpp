#include "SkinArt.h"

#include "ButtonWords.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

namespace {

// The palette. The window's texts are dark ("#3b3b3b" status, "#5d5d5d"
// percentage, black step names), so the frame is a light warm stone; the
// controls are deep green and teal so that white words stay readable on
// them; bronze and teal ornaments.
const QColor kTitleTop(0xf6, 0xf3, 0xee);
const QColor kTitleBottom(0xe4, 0xdf, 0xd6);
const QColor kGroundTop(0xef, 0xeb, 0xe4);
const QColor kGroundBottom(0xe7, 0xe2, 0xd9);
const QColor kWindowEdge(0x9f, 0x97, 0x88);
const QColor kOpeningEdge(0x8f, 0x88, 0x78);
const QColor kBronze(0xa8, 0x8a, 0x52);
const QColor kTeal(0x2b, 0x7a, 0x70);
const QColor kDeepTeal(0x24, 0x56, 0x4f);
const QColor kMint(0x93, 0xed, 0xdc); // the community menu's words
const QColor kWhite(0xff, 0xff, 0xff);
const QColor kDisabledWord(0x4a, 0x46, 0x40);

// The carousel shows through the frame here.
const QRect kOpening(14, 36, 720, 408);

QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

// A horizontal gradient of one colour, clear at both ends.
QLinearGradient fading(const QColor& colour, qreal width, qreal from = 0.15, qreal to = 0.85)
{
    QLinearGradient gradient(0, 0, width, 0);
    gradient.setColorAt(0, withAlpha(colour, 0));
    gradient.setColorAt(from, colour);
    gradient.setColorAt(to, colour);
    gradient.setColorAt(1, withAlpha(colour, 0));
    return gradient;
}

void diamond(QPainter& painter, const QPointF& centre, qreal radius, const QColor& fill, const QColor& edge)
{
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    painter.drawPolygon(QPolygonF({centre + QPointF(0, -radius), centre + QPointF(radius, 0),
                                   centre + QPointF(0, radius), centre + QPointF(-radius, 0)}));
}

// A button face: rounded, darkening downwards, with an edge (darker than
// the face unless given) and a faint light line under its top edge.
QImage face(const QSize& size, const QColor& base, qreal radius, int darkening = 125, QColor edge = QColor())
{
    if (!edge.isValid())
        edge = base.darker(150);
    QImage image = canvas(size.width(), size.height());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(image.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient shade(0, 0, 0, size.height());
    shade.setColorAt(0, base);
    shade.setColorAt(1, base.darker(darkening));
    painter.setPen(QPen(edge, 1));
    painter.setBrush(shade);
    painter.drawRoundedRect(shape, radius, radius);
    painter.setPen(QPen(withAlpha(kWhite, 60), 1));
    painter.drawLine(QPointF(radius, 1.5), QPointF(size.width() - radius, 1.5));
    return image;
}

QImage frame()
{
    QImage image = canvas(746, 569);
    QPainter painter(&image);
    QLinearGradient title(0, 0, 0, kOpening.top());
    title.setColorAt(0, kTitleTop);
    title.setColorAt(1, kTitleBottom);
    painter.fillRect(QRect(0, 0, image.width(), kOpening.top()), title);
    QLinearGradient ground(0, kOpening.top(), 0, image.height());
    ground.setColorAt(0, kGroundTop);
    ground.setColorAt(1, kGroundBottom);
    painter.fillRect(QRect(0, kOpening.top(), image.width(), image.height() - kOpening.top()), ground);

    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(kOpening, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(kOpeningEdge);
    painter.drawRect(kOpening.adjusted(-1, -1, 0, 0));
    painter.setPen(withAlpha(kWhite, 160));
    painter.drawLine(1, 1, image.width() - 2, 1);
    painter.setPen(kWindowEdge);
    painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
    return image;
}

// What the carousel's place shows while no news item is loaded.
QImage carouselPlaceholder()
{
    QImage image = canvas(kOpening.width(), kOpening.height());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, image.width(), image.height());
    ground.setColorAt(0, QColor(0x44, 0x47, 0x4a));
    ground.setColorAt(1, QColor(0x25, 0x27, 0x29));
    painter.fillRect(image.rect(), ground);
    const QColor faint = withAlpha(kWhite, 12);
    for (int y = 24; y < image.height(); y += 48) {
        for (int x = (y / 48) % 2 ? 48 : 24; x < image.width(); x += 48)
            diamond(painter, QPointF(x, y), 5, faint, Qt::transparent);
    }
    QRadialGradient vignette(image.rect().center(), image.width() * 0.6);
    vignette.setColorAt(0, withAlpha(Qt::black, 0));
    vignette.setColorAt(1, withAlpha(Qt::black, 70));
    painter.fillRect(image.rect(), vignette);
    return image;
}

// The rule under the carousel.
QImage band()
{
    QImage image = canvas(718, 6);
    QPainter painter(&image);
    painter.fillRect(QRectF(0, 1, image.width(), 2), fading(kTeal, image.width()));
    painter.fillRect(QRectF(0, 4, image.width(), 1), fading(withAlpha(kBronze, 150), image.width()));
    return image;
}

// The flourish between the progress display and the status line.
QImage centreOrnament()
{
    QImage image = canvas(136, 12);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, 5.5, image.width(), 1.2), fading(kBronze, image.width(), 0.35, 0.65));
    diamond(painter, QPointF(68, 6), 5, kTeal, kBronze);
    diamond(painter, QPointF(50, 6), 2, kBronze, kBronze);
    diamond(painter, QPointF(86, 6), 2, kBronze, kBronze);
    return image;
}

// A bottom corner: a diamond at the window's edge and a rule fading inwards;
// the window mirrors it for the right corner. It stays below the status
// line and the information button.
QImage cornerOrnament()
{
    QImage image = canvas(150, 14);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient rule(14, 0, image.width(), 0);
    rule.setColorAt(0, kBronze);
    rule.setColorAt(1, withAlpha(kBronze, 0));
    painter.fillRect(QRectF(14, 6.4, image.width() - 14, 1.2), rule);
    QLinearGradient thin(14, 0, 100, 0);
    thin.setColorAt(0, withAlpha(kTeal, 160));
    thin.setColorAt(1, withAlpha(kTeal, 0));
    painter.fillRect(QRectF(14, 9.5, 86, 1), thin);
    diamond(painter, QPointF(7, 7), 5.5, kTeal, kBronze);
    return image;
}

QImage infoButton(const QColor& fill)
{
    QImage image = canvas(22, 22);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(fill.darker(140), 1));
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(0.5, 0.5, 21, 21));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kWhite);
    painter.drawEllipse(QPointF(11, 6.5), 1.7, 1.7);
    painter.drawRoundedRect(QRectF(9.8, 9.5, 2.4, 7.5), 1, 1);
    return image;
}

// The ends the update button stands between.
QImage fancyEnd()
{
    QImage image = canvas(12, 36);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kBronze.darker(130), 1));
    painter.setBrush(kBronze);
    painter.drawPolygon(QPolygonF({QPointF(6, 2), QPointF(10, 18), QPointF(6, 34), QPointF(2, 18)}));
    diamond(painter, QPointF(6, 18), 2, kTeal, kTeal);
    return image;
}

// The drop-down button of the community menu: the skin's diamond and a
// chevron pointing where the menu goes.
QImage logo(const QColor& fill, bool pointsDown)
{
    QImage image = canvas(28, 23);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(fill.darker(150), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 27, 22), 5, 5);
    diamond(painter, QPointF(8.5, 11.5), 4, kMint, kMint);
    painter.setPen(QPen(kMint, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const qreal tip = pointsDown ? 14 : 9;
    const qreal ends = pointsDown ? 9 : 14;
    painter.drawPolyline(QPolygonF({QPointF(15, ends), QPointF(19, tip), QPointF(23, ends)}));
    return image;
}

QImage moreArrows()
{
    QImage image = canvas(14, 14);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kMint, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (qreal x : {2.0, 7.0})
        painter.drawPolyline(QPolygonF({QPointF(x, 3), QPointF(x + 4, 7), QPointF(x, 11)}));
    return image;
}

// The next arrow at the carousel's right edge; the view turns it for the
// previous one.
QImage carouselArrow()
{
    QImage image = canvas(53, 300);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(0, 0, 70, 300), 12, 12);
    painter.fillPath(panel, withAlpha(Qt::black, 110));
    painter.setPen(QPen(kWhite, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(20, 132), QPointF(35, 150), QPointF(20, 168)}));
    return image;
}

QImage bigPlay(const QColor& disc)
{
    QImage image = canvas(91, 91);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kWhite, 3));
    painter.setBrush(disc);
    painter.drawEllipse(QRectF(2.5, 2.5, 86, 86));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kWhite);
    painter.drawPolygon(QPolygonF({QPointF(36, 27), QPointF(36, 64), QPointF(67, 45.5)}));
    return image;
}

QImage playerPanel(const QSize& size, qreal radius)
{
    QImage image = canvas(size.width(), size.height());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withAlpha(kWhite, 40), 1));
    painter.setBrush(withAlpha(Qt::black, 150));
    painter.drawRoundedRect(QRectF(image.rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    return image;
}

QImage volumeBackground()
{
    QImage image = playerPanel(QSize(91, 25), 6);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(kWhite, 120));
    painter.drawRoundedRect(QRectF(6, 11, 79, 3), 1.5, 1.5);
    return image;
}

QImage volumeHandle()
{
    QImage image = canvas(7, 13);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x9a, 0x9a, 0x9a), 1));
    painter.setBrush(QColor(0xf2, 0xf2, 0xf2));
    painter.drawRoundedRect(QRectF(0.5, 0.5, 6, 12), 2, 2);
    return image;
}

QImage progressBackground()
{
    QImage image = canvas(680, 25);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(0.5, 0.5, 679, 23), 6, 6);
    painter.fillPath(track, QColor(0xd8, 0xd2, 0xc6));
    QLinearGradient inset(0, 0, 0, 6);
    inset.setColorAt(0, withAlpha(Qt::black, 40));
    inset.setColorAt(1, withAlpha(Qt::black, 0));
    painter.fillPath(track, inset);
    painter.setPen(QPen(withAlpha(kWhite, 170), 1));
    painter.drawLine(QPointF(6, 24.5), QPointF(674, 24.5));
    return image;
}

// Drawn over the coloured segments: a gloss on the upper half.
QImage progressFilling()
{
    QImage image = canvas(680, 25);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gloss(0, 1.5, 0, 10.5);
    gloss.setColorAt(0, withAlpha(kWhite, 90));
    gloss.setColorAt(1, withAlpha(kWhite, 10));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gloss);
    painter.drawRoundedRect(QRectF(3, 1.5, 674, 9), 4, 4);
    return image;
}

QImage progressBorder()
{
    QImage image = canvas(680, 25);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x9a, 0x92, 0x84), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 679, 23), 6, 6);
    return image;
}

// The progress display tints the next two through their alpha mask: white
// takes the group's colour, the grey edges a darker shade of it.
QImage groupSquare()
{
    QImage image = canvas(13, 12);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), 1));
    painter.setBrush(kWhite);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 12, 11), 2.5, 2.5);
    return image;
}

// A marker across the bar at a boundary between groups, with a pointer
// under the bar.
QImage groupTag()
{
    QImage image = canvas(17, 27);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tag;
    tag.addRect(QRectF(7, 0, 3, 19));
    QPainterPath pointer;
    pointer.addPolygon(QPolygonF({QPointF(8.5, 16), QPointF(15, 26), QPointF(2, 26)}));
    pointer.closeSubpath();
    tag = tag.united(pointer);
    painter.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
    painter.setBrush(kWhite);
    painter.drawPath(tag);
    return image;
}

QImage checkMark()
{
    QImage image = canvas(17, 17);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2e, 0x7d, 0x32));
    painter.drawEllipse(QRectF(0.5, 0.5, 16, 16));
    painter.setPen(QPen(kWhite, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(4.5, 8.8), QPointF(7.3, 11.6), QPointF(12.5, 5.5)}));
    return image;
}

// Play faces: deep greens, dark enough for white words in every state.
const QColor kPlay(0x2a, 0x7a, 0x2f);
const QColor kPlayOver(0x2c, 0x81, 0x32);
const QColor kPlayPressed(0x21, 0x60, 0x2a);
const QColor kPlayDisabled(0xd8, 0xd3, 0xc9);
// Update faces: teal.
const QColor kUpdate(0x22, 0x77, 0x6d);
const QColor kUpdateOver(0x25, 0x7f, 0x75);
const QColor kUpdatePressed(0x1a, 0x5f, 0x57);
// Community menu and learn-more faces: mint words on them, white under
// the pointer.
const QColor kLink(0x24, 0x56, 0x4f);
const QColor kLinkOver(0x29, 0x60, 0x5a);

} // namespace

SkinArt::SkinArt(const QString& family, const QString& boldFamily)
    : m_family(family)
    , m_boldFamily(boldFamily)
{
}

QList<SkinArt::Picture> SkinArt::pictures() const
{
    QList<Picture> list = {
        {"frame_osx.png", frame()},
        {"carousel_placeholder.png", carouselPlaceholder()},
        {"decoration.png", centreOrnament()},
        {"decoration2.png", band()},
        {"decoration3.png", cornerOrnament()},
        {"btn_update_info_default.png", infoButton(kTeal)},
        {"btn_update_info_over.png", infoButton(kTeal.lighter(120))},
        {"btn_update_info_selected.png", infoButton(kTeal.darker(130))},
        {"btn_update_default.png", face({160, 36}, kUpdate, 7)},
        {"btn_update_over.png", face({160, 36}, kUpdateOver, 7)},
        {"btn_update_pressed.png", face({160, 36}, kUpdatePressed, 7, 110)},
        {"fancy_button_left.png", fancyEnd()},
        {"fancy_button_right.png", fancyEnd()},
        {"btn_play_default.png", face({190, 48}, kPlay, 9)},
        {"btn_play_over.png", face({190, 48}, kPlayOver, 9)},
        {"btn_play_pressed.png", face({190, 48}, kPlayPressed, 9, 110)},
        {"btn_play_disabled.png", face({190, 48}, kPlayDisabled, 9, 108)},
        // A mint edge sets the links apart on dark news pictures.
        {"btn_carousel_link_default.png", face({15, 31}, kLink, 5, 125, withAlpha(kMint, 140))},
        {"btn_carousel_link_over.png", face({15, 31}, kLinkOver, 5, 125, withAlpha(kMint, 200))},
        {"btn_more_arrows.png", moreArrows()},
        {"carousel_arrow.png", carouselArrow()},
        {"player/big_play_default.png", bigPlay(withAlpha(Qt::black, 120))},
        {"player/big_play_over.png", bigPlay(withAlpha(kTeal, 210))},
        {"player/big_play_pressed.png", bigPlay(withAlpha(Qt::black, 180))},
        {"player/background_player.png", playerPanel({103, 36}, 8)},
        {"player/volume_background.png", volumeBackground()},
        {"player/volume_btn.png", volumeHandle()},
        {"progressbar_background.png", progressBackground()},
        {"progressbar_filling.png", progressFilling()},
        {"progressbar_border.png", progressBorder()},
        {"update_group_square.png", groupSquare()},
        {"update_group_tag.png", groupTag()},
        {"btn_check.png", checkMark()},
    };
    const QList<QPair<QString, QColor>> looks = {
        {"default", QColor(0xf2, 0xf2, 0xf2)}, {"over", kMint}, {"pressed", kMint.darker(140)}};
    const QStringList playerButtons = {"play", "pause", "HD", "volume", "mute"};
    for (const QString& button : playerButtons) {
        for (const auto& look : looks)
            list.append({QStringLiteral("player/btn_%1_%2.png").arg(button, look.first),
                         playerButton(button, look.second, look.first == QLatin1String("over"))});
    }
    // The up look shows while the menu is open, the down look while it is
    // closed.
    list.append({"qzlogo/btn_quenzo_default.png", logo(kDeepTeal, false)});
    list.append({"qzlogo/btn_quenzo_over.png", logo(kLinkOver.lighter(115), false)});
    list.append({"qzlogo/btn_quenzo_over_pressed.png", logo(kDeepTeal.darker(130), false)});
    list.append({"qzlogo/btn_quenzo_selected_default.png", logo(kDeepTeal, true)});
    list.append({"qzlogo/btn_quenzo_selected_over.png", logo(kLinkOver.lighter(115), true)});
    list.append({"qzlogo/btn_quenzo_selected_pressed.png", logo(kDeepTeal.darker(130), true)});
    for (const ButtonWords::Text& text : ButtonWords::texts()) {
        for (const QString& language : text.languages)
            list.append({QStringLiteral("txt/%1_%2.png").arg(text.name, language), textPicture(text, language)});
    }
    return list;
}

// The word centred on a transparent picture, as large as fits: white for
// the green and teal faces, dark grey for the light disabled face.
QImage SkinArt::textPicture(const ButtonWords::Text& text, const QString& language) const
{
    QImage image = canvas(text.size.width(), text.size.height());
    const QString word = ButtonWords::word(text.name, language);
    QFont font(m_boldFamily);
    font.setBold(true);
    int size = text.size.height() - 6;
    for (; size > 8; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(word) <= text.size.width() - 16)
            break;
    }
    font.setPixelSize(size);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(text.disabled ? kDisabledWord : kWhite);
    painter.drawText(image.rect(), Qt::AlignCenter, word);
    return image;
}

// A movie control: its glyph in the look's colour, on a faint disc under
// the pointer.
QImage SkinArt::playerButton(const QString& name, const QColor& ink, bool lit) const
{
    QImage image = canvas(25, 25);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (lit) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(kWhite, 30));
        painter.drawEllipse(QRectF(0.5, 0.5, 24, 24));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    const QPolygonF speaker({QPointF(4, 10), QPointF(8, 10), QPointF(13, 5.5), QPointF(13, 19.5), QPointF(8, 15),
                             QPointF(4, 15)});
    const QPen stroke(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (name == QLatin1String("play")) {
        painter.drawPolygon(QPolygonF({QPointF(8, 6), QPointF(8, 19), QPointF(19, 12.5)}));
    } else if (name == QLatin1String("pause")) {
        painter.drawRect(QRectF(7, 6, 4, 13));
        painter.drawRect(QRectF(14, 6, 4, 13));
    } else if (name == QLatin1String("HD")) {
        QFont font(m_family);
        font.setBold(true);
        font.setPixelSize(10);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("HD"));
    } else if (name == QLatin1String("volume")) {
        painter.drawPolygon(speaker);
        painter.setPen(stroke);
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(QRectF(10, 8.5, 6, 8), -60 * 16, 120 * 16);
        painter.drawArc(QRectF(10, 5.5, 11, 14), -60 * 16, 120 * 16);
    } else if (name == QLatin1String("mute")) {
        painter.drawPolygon(speaker);
        painter.setPen(stroke);
        painter.drawLine(QPointF(16, 9.5), QPointF(21, 15.5));
        painter.drawLine(QPointF(21, 9.5), QPointF(16, 15.5));
    }
    return image;
}
