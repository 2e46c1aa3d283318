/*
 * Reuses the MD5 check to compute only: the empty digest is never compared.
 */
#include <bvo/osmero/ozp/OsmeroPackStreamComputeMd5.h>

namespace bvo {
namespace osmero {

OsmeroPackStreamComputeMd5::OsmeroPackStreamComputeMd5()
    : OsmeroPackStreamCheckMd5(QByteArray())
{
}

bool OsmeroPackStreamComputeMd5::doFinalize()
{
    return true;
}

} // namespace osmero
} // namespace bvo
