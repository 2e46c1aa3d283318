// A Qt plug-in whose root object is no UpdaterPlugin.
#include <bvo/updater/UpdaterPlugin.h>

class NotAPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID UPDATER_PLUGIN_IID)
};

#include "NotAPlugin.moc"
