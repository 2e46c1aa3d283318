// Writes the main window's skin: every picture the window, its progress
// display, carousel, community menu and movie controls load from
// ":/theme/quenzo/", as flat shapes labelled with their name, the fonts it
// registers (copies of one font file), and the resource collection file
// listing them all.
//
//   quenzo-art <output folder> <font file>
//
// Pictures are placeholders of the exact sizes the items are laid out with;
// the outline of each shape shows where the item sits in the window.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

enum class Shape {
    Box,   // opaque rectangle with an outline
    Round, // rounded rectangle on a transparent ground
    Face,  // the same, labelled small in a corner: a text picture goes over it
    Text,  // only the label, on a transparent ground (laid over a button)
    Frame, // the window frame: opaque with a transparent opening for the carousel
    Tag,   // a pin pointing down on a transparent ground (tinted at run time)
    Mark,  // a tick on a transparent ground
    Outline, // a rounded outline on a transparent ground (drawn over a fill)
};

struct Picture
{
    QString name; // below theme/quenzo/
    int width;
    int height;
    Shape shape;
    QRgb colour;
};

// Languages of the text pictures: the play texts in all of them, the
// tutorial and disabled play texts in all but JP.
const QStringList kLanguages = {"DE", "EN", "ES", "FR", "IT", "JP", "PT", "RU", "ZH"};

// The window is 746 x 569; the carousel shows through the frame at (14, 36)
// with its 720 x 408 view. Sizes the window's layout leaves open are chosen
// to fit it: the ornaments sit on the bottom band, the update button and its
// side pieces are centred at y 445.
QList<Picture> pictures()
{
    QList<Picture> list = {
        {"frame_osx.png", 746, 569, Shape::Frame, 0xff2b2b30},
        {"decoration.png", 136, 14, Shape::Round, 0xff8a7a5a},
        {"decoration2.png", 718, 6, Shape::Box, 0xff5a5a60},
        {"decoration3.png", 64, 64, Shape::Round, 0xff6e6e78},
        {"btn_update_info_default.png", 22, 22, Shape::Round, 0xff3f6fa8},
        {"btn_update_info_over.png", 22, 22, Shape::Round, 0xff5a8cc8},
        {"btn_update_info_selected.png", 22, 22, Shape::Round, 0xff2a4c78},
        {"btn_update_default.png", 160, 36, Shape::Face, 0xff4e8f2a},
        {"btn_update_over.png", 160, 36, Shape::Face, 0xff66ad3a},
        {"btn_update_pressed.png", 160, 36, Shape::Face, 0xff386a1e},
        {"fancy_button_left.png", 12, 36, Shape::Round, 0xff8a7a5a},
        {"fancy_button_right.png", 12, 36, Shape::Round, 0xff8a7a5a},
        {"btn_play_default.png", 190, 48, Shape::Face, 0xffd9861c},
        {"btn_play_over.png", 190, 48, Shape::Face, 0xfff0a030},
        {"btn_play_pressed.png", 190, 48, Shape::Face, 0xffa8620e},
        {"btn_play_disabled.png", 190, 48, Shape::Face, 0xff7a7a7a},
        {"btn_carousel_link_default.png", 15, 31, Shape::Round, 0xff1f4a44},
        {"btn_carousel_link_over.png", 15, 31, Shape::Round, 0xff2f6a62},
        {"btn_more_arrows.png", 14, 14, Shape::Tag, 0xff93eddc},
        {"carousel_arrow.png", 53, 300, Shape::Round, 0x80101010},
        {"player/big_play_default.png", 91, 91, Shape::Round, 0xc0303030},
        {"player/big_play_over.png", 91, 91, Shape::Round, 0xc0505050},
        {"player/big_play_pressed.png", 91, 91, Shape::Round, 0xc0202020},
        {"player/background_player.png", 103, 36, Shape::Round, 0xc0202020},
        {"player/volume_background.png", 91, 25, Shape::Round, 0xc0303030},
        {"player/volume_btn.png", 7, 13, Shape::Box, 0xffe0e0e0},
        {"progressbar_background.png", 680, 25, Shape::Round, 0xff3a3a3a},
        {"progressbar_filling.png", 680, 25, Shape::Text, 0x00000000},
        {"progressbar_border.png", 680, 25, Shape::Outline, 0xffb0b0b0},
        {"update_group_square.png", 13, 12, Shape::Box, 0xffffffff},
        {"update_group_tag.png", 17, 27, Shape::Tag, 0xffffffff},
        {"btn_check.png", 17, 17, Shape::Mark, 0xff4ec02a},
    };
    const QStringList playerButtons = {"play", "pause", "HD", "volume", "mute"};
    const QList<QPair<QString, QRgb>> looks = {{"default", 0xff404040}, {"over", 0xff606060}, {"pressed", 0xff282828}};
    for (const QString& button : playerButtons) {
        for (const auto& look : looks)
            list.append({QStringLiteral("player/btn_%1_%2.png").arg(button, look.first), 25, 25, Shape::Round, look.second});
    }
    const QStringList logos = {"btn_quenzo_default", "btn_quenzo_over", "btn_quenzo_over_pressed",
                               "btn_quenzo_selected_default", "btn_quenzo_selected_over",
                               "btn_quenzo_selected_pressed"};
    for (const QString& logo : logos)
        list.append({QStringLiteral("qzlogo/%1.png").arg(logo), 28, 23, Shape::Round, 0xff93eddc});
    for (const QString& language : kLanguages) {
        list.append({QStringLiteral("txt/play_%1.png").arg(language), 190, 28, Shape::Text, 0});
        list.append({QStringLiteral("txt/update_%1.png").arg(language), 150, 24, Shape::Text, 0});
        if (language == QLatin1String("JP"))
            continue;
        list.append({QStringLiteral("txt/play_disabled_%1.png").arg(language), 190, 28, Shape::Text, 0});
        list.append({QStringLiteral("txt/tutorial_%1.png").arg(language), 190, 28, Shape::Text, 0});
    }
    return list;
}

// The fonts the window registers, all copies of the one font given.
const QStringList kFonts = {"gisha.ttf", "zag_bold.otf"};

QString labelOf(const QString& name)
{
    return QFileInfo(name).completeBaseName();
}

// The label without its "btn_" prefix and state suffix, for small pictures.
QString shortLabelOf(const QString& name)
{
    QString label = labelOf(name);
    if (label.startsWith(QLatin1String("btn_")))
        label.remove(0, 4);
    for (const char* state : {"_default", "_over_pressed", "_over", "_pressed", "_selected", "_disabled"}) {
        if (label.endsWith(QLatin1String(state))) {
            label.chop(int(qstrlen(state)));
            break;
        }
    }
    return label;
}

// The largest pixel size at which the label fits inside the rectangle; 0
// when even a tiny one would not be legible.
int labelSize(const QString& family, const QString& label, const QRect& rect)
{
    for (int size = qMin(rect.height() - 2, 14); size >= 6; --size) {
        QFont font(family);
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(label) <= rect.width() - 4)
            return size;
    }
    return 0;
}

QImage draw(const Picture& picture, const QString& family)
{
    QImage image(picture.width, picture.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QRect all = image.rect();
    const QColor colour = QColor::fromRgba(picture.colour);
    const QColor ink = colour.alpha() && colour.lightness() > 150 ? QColor(Qt::black) : QColor(Qt::white);
    QRect labelRect = all;

    switch (picture.shape) {
    case Shape::Box:
        painter.fillRect(all, colour);
        painter.setPen(colour.darker(150));
        painter.drawRect(all.adjusted(0, 0, -1, -1));
        break;
    case Shape::Round:
    case Shape::Face: {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(colour.lighter(140));
        painter.setBrush(colour);
        const qreal radius = qMin(all.width(), all.height()) / 4.0;
        painter.drawRoundedRect(QRectF(all).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        break;
    }
    case Shape::Text:
        break;
    case Shape::Outline:
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour, 2));
        painter.drawRoundedRect(QRectF(all).adjusted(1, 1, -1, -1), 4, 4);
        return image;
    case Shape::Frame: {
        const QRect opening(14, 36, 720, 408);
        QPainterPath path;
        path.addRect(all);
        path.addRect(opening);
        painter.fillPath(path, colour);
        painter.setPen(colour.lighter(160));
        painter.drawRect(opening.adjusted(-1, -1, 0, 0));
        labelRect = QRect(0, 0, all.width(), opening.top());
        break;
    }
    case Shape::Tag: {
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal w = all.width();
        const qreal h = all.height();
        QPainterPath pin;
        pin.moveTo(0, 0);
        pin.lineTo(w, 0);
        pin.lineTo(w, h * 0.6);
        pin.lineTo(w / 2, h);
        pin.lineTo(0, h * 0.6);
        pin.closeSubpath();
        painter.fillPath(pin, colour);
        labelRect = QRect(0, 0, all.width(), int(h * 0.6));
        break;
    }
    case Shape::Mark: {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal w = all.width();
        const qreal h = all.height();
        painter.drawPolyline(QPolygonF({QPointF(w * 0.15, h * 0.55), QPointF(w * 0.4, h * 0.8), QPointF(w * 0.85, h * 0.2)}));
        return image;
    }
    }

    QString label = labelOf(picture.name);
    if (!labelSize(family, label, labelRect))
        label = shortLabelOf(picture.name);
    if (picture.shape == Shape::Face) {
        QFont font(family);
        font.setPixelSize(8);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(all.adjusted(0, 0, -6, -2), Qt::AlignRight | Qt::AlignBottom, label);
    } else if (const int size = labelSize(family, label, labelRect)) {
        QFont font(family);
        font.setPixelSize(size);
        painter.setFont(font);
        painter.setPen(picture.shape == Shape::Text ? QColor(0xff, 0xf4, 0xd8) : ink);
        painter.drawText(labelRect, Qt::AlignCenter, label);
    }
    return image;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool writeImage(const QString& path, const QImage& image)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
}

int fail(const QString& message)
{
    std::fprintf(stderr, "quenzo-art: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return fail(QStringLiteral("usage: quenzo-art <output folder> <font file>"));
    const QString out = QDir(args.at(1)).absolutePath();
    const QString fontPath = args.at(2);

    QFile fontFile(fontPath);
    if (!fontFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(fontPath, fontFile.errorString()));
    const QByteArray font = fontFile.readAll();
    const int id = QFontDatabase::addApplicationFontFromData(font);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        return fail(QStringLiteral("%1 holds no usable font").arg(fontPath));

    QStringList entries;
    for (const Picture& picture : pictures()) {
        const QString name = QStringLiteral("theme/quenzo/") + picture.name;
        if (!writeImage(out + QLatin1Char('/') + name, draw(picture, families.first())))
            return fail(QStringLiteral("cannot write %1").arg(name));
        entries.append(name);
    }
    for (const QString& fontName : kFonts) {
        const QString name = QStringLiteral("theme/quenzo/") + fontName;
        if (!writeFile(out + QLatin1Char('/') + name, font))
            return fail(QStringLiteral("cannot write %1").arg(name));
        entries.append(name);
    }

    QByteArray qrc = "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    for (const QString& entry : entries)
        qrc += "  <file>" + entry.toUtf8() + "</file>\n";
    qrc += "</qresource>\n</RCC>\n";
    if (!writeFile(out + QStringLiteral("/quenzo_theme.qrc"), qrc))
        return fail(QStringLiteral("cannot write quenzo_theme.qrc"));
    return 0;
}
