// Writes the main window's skin: every picture the window, its progress
// display, carousel, community menu and movie controls load from
// ":/theme/quenzo/", the fonts it registers (copies of one font file), and
// the resource collection file listing them all.
//
//   quenzo-art <output folder> <font file> <bold font file>
//
// The bold font draws the words of the button text pictures; a word with a
// character the font cannot draw stops the build rather than ship a box.

#include "ButtonWords.h"
#include "SkinArt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRawFont>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>

namespace {

// The fonts the window registers, all copies of the one font given.
const QStringList kFonts = {"gisha.ttf", "zag_bold.otf"};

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

// The family of a font file's bytes, registered with the application;
// empty when the bytes hold no usable font.
QString registerFont(const QByteArray& font)
{
    const QStringList families =
        QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFontFromData(font));
    return families.isEmpty() ? QString() : families.first();
}

// Why a button text cannot be drawn with the font: no word, or a character
// the font lacks; empty when every one can.
QString buttonWordProblem(const QByteArray& font)
{
    const QRawFont raw(font, 20);
    for (const ButtonWords::Text& text : ButtonWords::texts()) {
        for (const QString& language : text.languages) {
            const QString word = ButtonWords::word(text.name, language);
            if (word.isEmpty())
                return QStringLiteral("no word for %1_%2").arg(text.name, language);
            for (const QChar c : word) {
                if (!raw.supportsCharacter(c))
                    return QStringLiteral("the bold font cannot draw \"%1\"").arg(word);
            }
        }
    }
    return QString();
}

bool readFile(const QString& path, QByteArray* bytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *bytes = file.readAll();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return fail(QStringLiteral("usage: quenzo-art <output folder> <font file> <bold font file>"));
    const QString out = QDir(args.at(1)).absolutePath();

    QByteArray font;
    QByteArray bold;
    QString error;
    if (!readFile(args.at(2), &font, &error) || !readFile(args.at(3), &bold, &error))
        return fail(error);
    const QString family = registerFont(font);
    const QString boldFamily = registerFont(bold);
    if (family.isEmpty() || boldFamily.isEmpty())
        return fail(QStringLiteral("%1 or %2 holds no usable font").arg(args.at(2), args.at(3)));
    const QString problem = buttonWordProblem(bold);
    if (!problem.isEmpty())
        return fail(problem);

    QStringList entries;
    for (const SkinArt::Picture& picture : SkinArt(family, boldFamily).pictures()) {
        const QString name = QStringLiteral("theme/quenzo/") + picture.name;
        if (!writeImage(out + QLatin1Char('/') + name, picture.image))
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
