#pragma once

#include <vornik/AbstractArchive.h>
#include <vornik/VornikExport.h>

#include <QSharedPointer>
#include <QtPlugin>

namespace bvo {

// A Qt plug-in that adds one archive format to the archive layer.
class VORNIK_EXPORT IArchivePlugin
{
public:
    virtual ~IArchivePlugin() = default;
    // A new archive of the plug-in's format, owned by the pointer.
    virtual QSharedPointer<AbstractArchive> instance() = 0;
};

} // namespace bvo

#define IArchivePlugin_iid "bvo.vornik.IArchivePlugin/0.1"
Q_DECLARE_INTERFACE(bvo::IArchivePlugin, IArchivePlugin_iid)
