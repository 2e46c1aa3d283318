/*
 * Defines the defaulted destructor of OutputStringInterface in a single source file.
 */
#include <vcdiff/OutputStringInterface.h>

namespace vcdiff {

OutputStringInterface::~OutputStringInterface() = default;

} // namespace vcdiff
