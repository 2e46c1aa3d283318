// A plug-in whose methods only look like foo(): fooBar() and foo(int).
#include <bvo/updater/UpdaterPlugin.h>

#include <vornik/Logger.h>

class OverloadPlugin : public bvo::updater::UpdaterPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID UPDATER_PLUGIN_IID)

public slots:
    void fooBar() { BV_LOG(3, QStringLiteral("overload fooBar")); }
    void foo(int value) { BV_LOG(3, QStringLiteral("overload foo %1").arg(value)); }
};

#include "OverloadPlugin.moc"
