/*
 * Both overloads first get a path below OSMERO_BINARY_DIR, creating its folder if needed, then
 * draw into an image and save it as PNG. An empty path from the first step is passed on as the
 * failure result.
 */
#include "Screenshots.h"

#include <QCoreApplication>
#include <QDir>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace {

QString artefactPath(const QString& name)
{
    const QString dir = QStringLiteral("%1/test-artefacts/%2")
                            .arg(qEnvironmentVariable("OSMERO_BINARY_DIR"), QCoreApplication::applicationName());
    if (!QDir().mkpath(dir))
        return QString();
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

} // namespace

QString saveScreenshot(QWidget* widget, const QString& name)
{
    const QString path = artefactPath(name);
    return !path.isEmpty() && widget->grab().save(path) ? path : QString();
}

QString saveScreenshot(QGraphicsScene* scene, const QString& name)
{
    const QString path = artefactPath(name);
    // The margin is 4 units on each side, so items spanning 100 x 50 give a 108 x 58 image.
    const QRectF area = scene->itemsBoundingRect().adjusted(-4, -4, 4, 4);
    if (path.isEmpty() || area.isEmpty())
        return QString();
    QImage image(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    scene->render(&painter, QRectF(image.rect()), area);
    // The painter has to finish with the image before it is saved.
    painter.end();
    return image.save(path) ? path : QString();
}
