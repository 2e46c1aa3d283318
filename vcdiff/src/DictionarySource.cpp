/*
 * Defines the defaulted destructor of DictionarySource in a single source file.
 */
#include <vcdiff/DictionarySource.h>

namespace vcdiff {

DictionarySource::~DictionarySource() = default;

} // namespace vcdiff
