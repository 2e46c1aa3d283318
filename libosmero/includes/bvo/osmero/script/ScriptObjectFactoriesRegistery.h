#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/script/AbstractScriptObjectFactory.h>

#include <QList>
#include <QSharedPointer>

namespace bvo {
namespace osmero {

// The process-wide list of script object factories, applied in registration
// order to every script engine created afterwards. Not locked: add factories
// before engines are created.
class OSMERO_EXPORT ScriptObjectFactoriesRegistery
{
public:
    static ScriptObjectFactoriesRegistery* instance();

    QList<QSharedPointer<AbstractScriptObjectFactory>> factories() const;
    void addFactory(QSharedPointer<AbstractScriptObjectFactory> factory);

private:
    ScriptObjectFactoriesRegistery() = default;

    QList<QSharedPointer<AbstractScriptObjectFactory>> m_factories;
};

} // namespace osmero
} // namespace bvo
