#pragma once

#include <vornik/IArchivePlugin.h>

#include <QObject>

namespace bvo {

// Offers Vexa archives to the archive layer.
class VexaPlugin : public QObject, public IArchivePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IArchivePlugin_iid)
    Q_INTERFACES(bvo::IArchivePlugin)

public:
    QSharedPointer<AbstractArchive> instance() override;
};

} // namespace bvo
