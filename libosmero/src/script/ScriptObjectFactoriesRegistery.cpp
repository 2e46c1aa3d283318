/*
 * Keeps one process-wide list of factories that callers append to through the shared instance;
 * readers get the list by value, so factories added later do not appear in it.
 */
#include <bvo/osmero/script/ScriptObjectFactoriesRegistery.h>

namespace bvo {
namespace osmero {

AbstractScriptObjectFactory::~AbstractScriptObjectFactory() = default;

ScriptObjectFactoriesRegistery* ScriptObjectFactoriesRegistery::instance()
{
    static ScriptObjectFactoriesRegistery registry;
    return &registry;
}

QList<QSharedPointer<AbstractScriptObjectFactory>> ScriptObjectFactoriesRegistery::factories() const
{
    return m_factories;
}

void ScriptObjectFactoriesRegistery::addFactory(QSharedPointer<AbstractScriptObjectFactory> factory)
{
    m_factories << factory;
}

} // namespace osmero
} // namespace bvo
