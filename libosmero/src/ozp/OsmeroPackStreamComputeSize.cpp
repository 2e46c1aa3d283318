/*
 * Reuses the size check to count only: the placeholder 0 is never compared.
 */
#include <bvo/osmero/ozp/OsmeroPackStreamComputeSize.h>

namespace bvo {
namespace osmero {

OsmeroPackStreamComputeSize::OsmeroPackStreamComputeSize()
    : OsmeroPackStreamCheckSizeTransformation(0)
{
}

bool OsmeroPackStreamComputeSize::doFinalize()
{
    return true;
}

} // namespace osmero
} // namespace bvo
