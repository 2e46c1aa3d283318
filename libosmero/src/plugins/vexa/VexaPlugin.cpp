#include "VexaPlugin.h"

#include "VexaCompression.h"

namespace bvo {

QSharedPointer<AbstractArchive> VexaPlugin::instance()
{
    return QSharedPointer<AbstractArchive>(new VexaCompression);
}

} // namespace bvo
