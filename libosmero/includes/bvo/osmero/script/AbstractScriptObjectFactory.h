#pragma once

#include <bvo/osmero/OsmeroExport.h>

class QScriptEngine;

namespace bvo {
namespace osmero {

// Adds objects of its own to the global object of every new update-script
// engine (see ScriptObjectFactoriesRegistery).
class OSMERO_EXPORT AbstractScriptObjectFactory
{
public:
    virtual ~AbstractScriptObjectFactory();
    virtual void registerObjects(QScriptEngine* engine) = 0;
};

} // namespace osmero
} // namespace bvo
