#include "SkinArt.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <functional>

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
const QColor kMint(0x93, 0xed, 0xdc); // the community menu's words
const QColor kWhite(0xff, 0xff, 0xff);
const QColor kDisabledWord(0x4a, 0x46, 0x40);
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

// The carousel shows through the frame here.
const QRect kOpening(14, 36, 720, 408);

QImage canvas(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A transparent picture painted by `paint`, antialiased.
QImage drawn(const QSize& size, const std::function<void(QPainter&)>& paint)
{
    QImage image = canvas(size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    painter.end();
    return image;
}

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

// The pen and brush of a filled shape with a one-pixel edge.
void fillWithEdge(QPainter& painter, const QBrush& fill, const QColor& edge)
{
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
}

// The pen of a rounded stroke; no fill.
void stroke(QPainter& painter, const QColor& colour, qreal width)
{
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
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
    fillWithEdge(painter, fill, edge);
    painter.drawPolygon(QPolygonF({centre + QPointF(0, -radius), centre + QPointF(radius, 0),
                                   centre + QPointF(0, radius), centre + QPointF(-radius, 0)}));
}

QRectF inset(const QSize& size)
{
    return QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5);
}

// A button face: rounded, darkening downwards, with an edge (darker than
// the face unless given) and a faint light line under its top edge.
QImage face(const QSize& size, const QColor& base, qreal radius, int darkening = 125, QColor edge = QColor())
{
    return drawn(size, [&](QPainter& painter) {
        QLinearGradient shade(0, 0, 0, size.height());
        shade.setColorAt(0, base);
        shade.setColorAt(1, base.darker(darkening));
        fillWithEdge(painter, shade, edge.isValid() ? edge : base.darker(150));
        painter.drawRoundedRect(inset(size), radius, radius);
        painter.setPen(QPen(withAlpha(kWhite, 60), 1));
        painter.drawLine(QPointF(radius, 1.5), QPointF(size.width() - radius, 1.5));
    });
}

// Lines of the frame lie on whole pixels: painted without antialiasing.
QImage frame()
{
    QImage image = canvas(QSize(746, 569));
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
    painter.end();
    return image;
}

// What the carousel's place shows while no news item is loaded: a quiet
// charcoal with a faint pattern, neutral under any news and the links.
QImage carouselPlaceholder()
{
    return drawn(kOpening.size(), [](QPainter& painter) {
        const QRect all(QPoint(0, 0), kOpening.size());
        QLinearGradient ground(0, 0, all.width(), all.height());
        ground.setColorAt(0, QColor(0x44, 0x47, 0x4a));
        ground.setColorAt(1, QColor(0x25, 0x27, 0x29));
        painter.fillRect(all, ground);
        const QColor faint = withAlpha(kWhite, 12);
        for (int y = 24; y < all.height(); y += 48) {
            for (int x = (y / 48) % 2 ? 48 : 24; x < all.width(); x += 48)
                diamond(painter, QPointF(x, y), 5, faint, Qt::transparent);
        }
        QRadialGradient vignette(all.center(), all.width() * 0.6);
        vignette.setColorAt(0, withAlpha(Qt::black, 0));
        vignette.setColorAt(1, withAlpha(Qt::black, 70));
        painter.fillRect(all, vignette);
    });
}

// The rule under the carousel.
QImage band()
{
    return drawn({718, 6}, [](QPainter& painter) {
        painter.fillRect(QRectF(0, 1, 718, 2), fading(kTeal, 718));
        painter.fillRect(QRectF(0, 4, 718, 1), fading(withAlpha(kBronze, 150), 718));
    });
}

// The flourish between the progress display and the status line.
QImage centreOrnament()
{
    return drawn({136, 12}, [](QPainter& painter) {
        painter.fillRect(QRectF(0, 5.5, 136, 1.2), fading(kBronze, 136, 0.35, 0.65));
        diamond(painter, QPointF(68, 6), 5, kTeal, kBronze);
        diamond(painter, QPointF(50, 6), 2, kBronze, kBronze);
        diamond(painter, QPointF(86, 6), 2, kBronze, kBronze);
    });
}

// A bottom corner: a diamond at the window's edge and a rule fading inwards;
// the window mirrors it for the right corner. It stays below the status
// line and the information button.
QImage cornerOrnament()
{
    return drawn({150, 14}, [](QPainter& painter) {
        QLinearGradient rule(14, 0, 150, 0);
        rule.setColorAt(0, kBronze);
        rule.setColorAt(1, withAlpha(kBronze, 0));
        painter.fillRect(QRectF(14, 6.4, 136, 1.2), rule);
        QLinearGradient thin(14, 0, 100, 0);
        thin.setColorAt(0, withAlpha(kTeal, 160));
        thin.setColorAt(1, withAlpha(kTeal, 0));
        painter.fillRect(QRectF(14, 9.5, 86, 1), thin);
        diamond(painter, QPointF(7, 7), 5.5, kTeal, kBronze);
    });
}

QImage infoButton(const QColor& fill)
{
    return drawn({22, 22}, [&](QPainter& painter) {
        fillWithEdge(painter, fill, fill.darker(140));
        painter.drawEllipse(inset({22, 22}));
        fillWithEdge(painter, kWhite, Qt::transparent);
        painter.drawEllipse(QPointF(11, 6.5), 1.7, 1.7);
        painter.drawRoundedRect(QRectF(9.8, 9.5, 2.4, 7.5), 1, 1);
    });
}

// The ends the update button stands between.
QImage fancyEnd()
{
    return drawn({12, 36}, [](QPainter& painter) {
        fillWithEdge(painter, kBronze, kBronze.darker(130));
        painter.drawPolygon(QPolygonF({QPointF(6, 2), QPointF(10, 18), QPointF(6, 34), QPointF(2, 18)}));
        diamond(painter, QPointF(6, 18), 2, kTeal, kTeal);
    });
}

// The drop-down button of the community menu: the skin's diamond and a
// chevron pointing where the menu goes.
QImage logo(const QColor& fill, bool pointsDown)
{
    return drawn({28, 23}, [&](QPainter& painter) {
        fillWithEdge(painter, fill, fill.darker(150));
        painter.drawRoundedRect(inset({28, 23}), 5, 5);
        diamond(painter, QPointF(8.5, 11.5), 4, kMint, kMint);
        stroke(painter, kMint, 2);
        const qreal tip = pointsDown ? 14 : 9;
        const qreal ends = pointsDown ? 9 : 14;
        painter.drawPolyline(QPolygonF({QPointF(15, ends), QPointF(19, tip), QPointF(23, ends)}));
    });
}

QImage moreArrows()
{
    return drawn({14, 14}, [](QPainter& painter) {
        stroke(painter, kMint, 2);
        for (qreal x : {2.0, 7.0})
            painter.drawPolyline(QPolygonF({QPointF(x, 3), QPointF(x + 4, 7), QPointF(x, 11)}));
    });
}

// The next arrow at the carousel's right edge, rounded on its inner side;
// the view turns it for the previous one.
QImage carouselArrow()
{
    return drawn({53, 300}, [](QPainter& painter) {
        QPainterPath panel;
        panel.addRoundedRect(QRectF(0, 0, 70, 300), 12, 12);
        painter.fillPath(panel, withAlpha(Qt::black, 110));
        stroke(painter, kWhite, 4);
        painter.drawPolyline(QPolygonF({QPointF(20, 132), QPointF(35, 150), QPointF(20, 168)}));
    });
}

QImage bigPlay(const QColor& disc)
{
    return drawn({91, 91}, [&](QPainter& painter) {
        painter.setPen(QPen(kWhite, 3));
        painter.setBrush(disc);
        painter.drawEllipse(QRectF(2.5, 2.5, 86, 86));
        fillWithEdge(painter, kWhite, Qt::transparent);
        painter.drawPolygon(QPolygonF({QPointF(36, 27), QPointF(36, 64), QPointF(67, 45.5)}));
    });
}

void playerPanel(QPainter& painter, const QSize& size, qreal radius)
{
    fillWithEdge(painter, withAlpha(Qt::black, 150), withAlpha(kWhite, 40));
    painter.drawRoundedRect(inset(size), radius, radius);
}

QImage volumeBackground()
{
    return drawn({91, 25}, [](QPainter& painter) {
        playerPanel(painter, {91, 25}, 6);
        fillWithEdge(painter, withAlpha(kWhite, 120), Qt::transparent);
        painter.drawRoundedRect(QRectF(6, 11, 79, 3), 1.5, 1.5);
    });
}

QImage volumeHandle()
{
    return drawn({7, 13}, [](QPainter& painter) {
        fillWithEdge(painter, QColor(0xf2, 0xf2, 0xf2), QColor(0x9a, 0x9a, 0x9a));
        painter.drawRoundedRect(inset({7, 13}), 2, 2);
    });
}

// The bar's track: the segments take its upper 23 rows.
const QRectF kTrack(0.5, 0.5, 679, 23);

QImage progressBackground()
{
    return drawn({680, 25}, [](QPainter& painter) {
        QPainterPath track;
        track.addRoundedRect(kTrack, 6, 6);
        painter.fillPath(track, QColor(0xd8, 0xd2, 0xc6));
        QLinearGradient shadow(0, 0, 0, 6);
        shadow.setColorAt(0, withAlpha(Qt::black, 40));
        shadow.setColorAt(1, withAlpha(Qt::black, 0));
        painter.fillPath(track, shadow);
        painter.setPen(QPen(withAlpha(kWhite, 170), 1));
        painter.drawLine(QPointF(6, 24.5), QPointF(674, 24.5));
    });
}

// Drawn over the coloured segments: a gloss on the upper half.
QImage progressFilling()
{
    return drawn({680, 25}, [](QPainter& painter) {
        QLinearGradient gloss(0, 1.5, 0, 10.5);
        gloss.setColorAt(0, withAlpha(kWhite, 90));
        gloss.setColorAt(1, withAlpha(kWhite, 10));
        fillWithEdge(painter, gloss, Qt::transparent);
        painter.drawRoundedRect(QRectF(3, 1.5, 674, 9), 4, 4);
    });
}

QImage progressBorder()
{
    return drawn({680, 25}, [](QPainter& painter) {
        fillWithEdge(painter, Qt::NoBrush, QColor(0x9a, 0x92, 0x84));
        painter.drawRoundedRect(kTrack, 6, 6);
    });
}

// The progress display tints the next two through their alpha mask: white
// takes the group's colour, the grey edges a darker shade of it.
QImage groupSquare()
{
    return drawn({13, 12}, [](QPainter& painter) {
        fillWithEdge(painter, kWhite, QColor(0xa0, 0xa0, 0xa0));
        painter.drawRoundedRect(inset({13, 12}), 2.5, 2.5);
    });
}

// A marker across the bar at a boundary between groups, with a pointer
// under the bar.
QImage groupTag()
{
    return drawn({17, 27}, [](QPainter& painter) {
        QPainterPath marker;
        marker.addRect(QRectF(7, 0, 3, 19));
        QPainterPath pointer;
        pointer.addPolygon(QPolygonF({QPointF(8.5, 16), QPointF(15, 26), QPointF(2, 26)}));
        pointer.closeSubpath();
        fillWithEdge(painter, kWhite, QColor(0x60, 0x60, 0x60));
        painter.drawPath(marker.united(pointer));
    });
}

QImage checkMark()
{
    return drawn({17, 17}, [](QPainter& painter) {
        fillWithEdge(painter, QColor(0x2e, 0x7d, 0x32), Qt::transparent);
        painter.drawEllipse(QRectF(0.5, 0.5, 16, 16));
        stroke(painter, kWhite, 2.2);
        painter.drawPolyline(QPolygonF({QPointF(4.5, 8.8), QPointF(7.3, 11.6), QPointF(12.5, 5.5)}));
    });
}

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
        {"player/background_player.png",
         drawn({103, 36}, [](QPainter& painter) { playerPanel(painter, {103, 36}, 8); })},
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
    list.append({"qzlogo/btn_quenzo_default.png", logo(kLink, false)});
    list.append({"qzlogo/btn_quenzo_over.png", logo(kLinkOver.lighter(115), false)});
    list.append({"qzlogo/btn_quenzo_over_pressed.png", logo(kLink.darker(130), false)});
    list.append({"qzlogo/btn_quenzo_selected_default.png", logo(kLink, true)});
    list.append({"qzlogo/btn_quenzo_selected_over.png", logo(kLinkOver.lighter(115), true)});
    list.append({"qzlogo/btn_quenzo_selected_pressed.png", logo(kLink.darker(130), true)});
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
    return drawn(text.size, [&](QPainter& painter) {
        painter.setFont(font);
        painter.setPen(text.disabled ? kDisabledWord : kWhite);
        painter.drawText(QRect(QPoint(0, 0), text.size), Qt::AlignCenter, word);
    });
}

// A movie control: its glyph in the look's colour, on a faint disc under
// the pointer.
QImage SkinArt::playerButton(const QString& name, const QColor& ink, bool lit) const
{
    return drawn({25, 25}, [&](QPainter& painter) {
        if (lit) {
            fillWithEdge(painter, withAlpha(kWhite, 30), Qt::transparent);
            painter.drawEllipse(inset({25, 25}));
        }
        fillWithEdge(painter, ink, Qt::transparent);
        const QPolygonF speaker({QPointF(4, 10), QPointF(8, 10), QPointF(13, 5.5), QPointF(13, 19.5),
                                 QPointF(8, 15), QPointF(4, 15)});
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
            painter.drawText(QRect(0, 0, 25, 25), Qt::AlignCenter, QStringLiteral("HD"));
        } else if (name == QLatin1String("volume")) {
            painter.drawPolygon(speaker);
            stroke(painter, ink, 1.8);
            painter.drawArc(QRectF(10, 8.5, 6, 8), -60 * 16, 120 * 16);
            painter.drawArc(QRectF(10, 5.5, 11, 14), -60 * 16, 120 * 16);
        } else if (name == QLatin1String("mute")) {
            painter.drawPolygon(speaker);
            stroke(painter, ink, 1.8);
            painter.drawLine(QPointF(16, 9.5), QPointF(21, 15.5));
            painter.drawLine(QPointF(21, 9.5), QPointF(16, 15.5));
        }
    });
}
