/*
 * Reads environment variables through KeptEnvironment instead of asking the process directly, and
 * finds the executable's folder with or without a QCoreApplication.
 */
#include <vornik/AbstractApplicationBase.h>

#include <vornik/KeptEnvironment.h>

#include <QCoreApplication>
#include <QFileInfo>

namespace bvo {

QMap<QString, QVariant> AbstractApplicationBase::env()
{
    const QProcessEnvironment environment = KeptEnvironment::environment();
    QMap<QString, QVariant> result;
    for (const QString& name : environment.keys())
        result.insert(name, environment.value(name));
    return result;
}

QVariant AbstractApplicationBase::env(const QString& name, const QVariant& defaultValue)
{
    const QProcessEnvironment environment = KeptEnvironment::environment();
    // contains() decides, so a variable set to the empty text comes back as an empty string, not
    // as defaultValue.
    return environment.contains(name) ? QVariant(environment.value(name)) : defaultValue;
}

bool AbstractApplicationBase::hasEnv(const QString& name)
{
    return KeptEnvironment::environment().contains(name);
}

QString AbstractApplicationBase::externalApplicationDirPath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object the kernel still knows the executable.
    const QFileInfo executable(QStringLiteral("/proc/self/exe"));
    // The link's target is the absolute path of the running binary; where /proc is not mounted the
    // result is empty.
    return executable.exists() ? QFileInfo(executable.symLinkTarget()).absolutePath() : QString();
}

} // namespace bvo
