#include <vornik/AbstractApplicationBase.h>

#include <QProcessEnvironment>

namespace bvo {

QMap<QString, QVariant> AbstractApplicationBase::env()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QMap<QString, QVariant> result;
    for (const QString& name : environment.keys())
        result.insert(name, environment.value(name));
    return result;
}

QVariant AbstractApplicationBase::env(const QString& name, const QVariant& defaultValue)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    return environment.contains(name) ? QVariant(environment.value(name)) : defaultValue;
}

bool AbstractApplicationBase::hasEnv(const QString& name)
{
    return QProcessEnvironment::systemEnvironment().contains(name);
}

} // namespace bvo
