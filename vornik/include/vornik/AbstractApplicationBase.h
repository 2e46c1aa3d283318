#pragma once

#include <vornik/VornikExport.h>

#include <QMap>
#include <QString>
#include <QVariant>

namespace bvo {

// Base of the library's application classes. Its process-environment
// queries are static: they need no application object. They read the
// settings and proxies that the process kept before its environment was
// cleaned (KeptEnvironment) in place of the environment's own.
class VORNIK_EXPORT AbstractApplicationBase
{
public:
    virtual ~AbstractApplicationBase() = default;

    // Every variable of the process environment, name to value (a QString
    // variant), in ascending name order.
    static QMap<QString, QVariant> env();
    // The variable's value as a QString variant; defaultValue when unset.
    // A variable set to the empty string gives an empty string.
    static QVariant env(const QString& name, const QVariant& defaultValue = QVariant());
    // Whether the variable is set, to any value (the empty one included).
    static bool hasEnv(const QString& name);

    // The directory under which the user sees the application: on this
    // system the one that holds the running executable. Empty when it
    // cannot be found.
    static QString externalApplicationDirPath();
};

} // namespace bvo
