#include <bvo/updater/IUpdateEngine.h>

#include "HostkitMetaTypes.h"

namespace bvo {
namespace updater {

IUpdateEngine::IUpdateEngine(QObject* parent) : QObject(parent)
{
    // Engines may be created before the manager; their signals need the names.
    registerHostkitMetaTypes();
}

IUpdateEngine::~IUpdateEngine() = default;

} // namespace updater
} // namespace bvo
