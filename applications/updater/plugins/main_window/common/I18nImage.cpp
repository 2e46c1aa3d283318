/*
 * Composes a localised button face by painting the first existing text image over the background;
 * a missing translation falls back to English, then to no text at all.
 */
#include "I18nImage.h"

#include <bvo/updater/UpdaterPluginApi.h>
#include <vornik/Strings.h>

#include <QFile>
#include <QPainter>
#include <QStringList>

namespace bvo {
namespace updater {

namespace {

QPoint centre(const QRect& rect)
{
    // QRect::right() is left + width - 1, so a width of 100 gives 49 and a width of 40 gives 19;
    // the text is then drawn at x = 30.
    return QPoint((rect.left() + rect.right()) / 2, (rect.top() + rect.bottom()) / 2);
}

} // namespace

QPixmap bv_build_i18n_image(const QString& background, const QString& textPattern, UpdaterPluginApi* api)
{
    QPixmap result(background);
    // Returning here also avoids opening a painter on a null pixmap.
    if (result.isNull())
        return result;
    const QString language = api ? api->getSetting(QStringLiteral("i18n.lang")).toString() : QString();
    const QStringList candidates = {language.toUpper(), language.toLower(), QStringLiteral("EN"),
                                    QStringLiteral("en")};
    QString path;
    for (const QString& candidate : candidates) {
        const QString tried = bv_string_replace(textPattern, {{QStringLiteral("lang"), candidate}});
        if (QFile::exists(tried)) {
            path = tried;
            break;
        }
    }
    if (path.isEmpty())
        return result;
    const QPixmap text(path);
    QPainter painter(&result);
    painter.drawPixmap(centre(result.rect()) - centre(text.rect()), text);
    return result;
}

} // namespace updater
} // namespace bvo
