#pragma once

namespace bvo {
namespace updater {

// Registers, once per process, the types that travel through string-based
// and queued connections under the names those connections use.
void registerHostkitMetaTypes();

} // namespace updater
} // namespace bvo
