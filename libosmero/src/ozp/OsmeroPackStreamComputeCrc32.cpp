/*
 * Reuses the CRC-32 check to compute only: the placeholder 0 is never compared.
 */
#include <bvo/osmero/ozp/OsmeroPackStreamComputeCrc32.h>

namespace bvo {
namespace osmero {

OsmeroPackStreamComputeCrc32::OsmeroPackStreamComputeCrc32()
    : OsmeroPackStreamCheckCrc32(0)
{
}

bool OsmeroPackStreamComputeCrc32::doFinalize()
{
    return true;
}

} // namespace osmero
} // namespace bvo
