#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QFlags>
#include <QObject>

namespace bvo {
namespace osmero {

// Engine-wide enumerations, known to Qt's meta-object system so that steps
// can be written and read by name.
namespace OsmeroGlobalNS {
Q_NAMESPACE_EXPORT(OSMERO_EXPORT)

enum Step {
    CheckingUpdate = 1,
    RemoteProjectLoaded = 2,
    Updating = 3,
    FinalizingUpdate = 4,
    UpToDate = 5,
    Failure = 6,
    DownloadingResourcesList = 7,
    ComputingModifications = 8
};
Q_ENUM_NS(Step)

enum SystemResourcesUsageFlags {
    LimitedResourcesUsage = 1 // downloads use one thread
};
Q_DECLARE_FLAGS(SystemResourcesUsage, SystemResourcesUsageFlags)
Q_FLAG_NS(SystemResourcesUsage)

} // namespace OsmeroGlobalNS

} // namespace osmero
} // namespace bvo

Q_DECLARE_OPERATORS_FOR_FLAGS(bvo::osmero::OsmeroGlobalNS::SystemResourcesUsage)
