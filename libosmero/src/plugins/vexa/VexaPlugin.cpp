#include "VexaPlugin.h"

#include "VexaCompression.h"

#include <bvo/osmero/OsmeroExport.h>

#include <QtPlugin>

namespace bvo {

QSharedPointer<AbstractArchive> VexaPlugin::instance()
{
    return QSharedPointer<AbstractArchive>(new VexaCompression);
}

} // namespace bvo

// moc names the static plug-in after its class; hosts import it under the
// name of the format's plug-in, Q_IMPORT_PLUGIN(vexaplugin), so the engine
// library exports that entry.
extern const QStaticPlugin qt_static_plugin_VexaPlugin();

OSMERO_EXPORT const QStaticPlugin qt_static_plugin_vexaplugin()
{
    return qt_static_plugin_VexaPlugin();
}
