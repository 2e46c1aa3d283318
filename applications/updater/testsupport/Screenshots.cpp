#include "Screenshots.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

QString saveScreenshot(QWidget* widget, const QString& name)
{
    const QString dir = QStringLiteral("%1/test-artefacts/%2")
                            .arg(qEnvironmentVariable("OSMERO_BINARY_DIR"), QCoreApplication::applicationName());
    if (!QDir().mkpath(dir))
        return QString();
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    return widget->grab().save(path) ? path : QString();
}
