#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ozp/OsmeroPackStreamCheckCrc32.h>

namespace bvo {
namespace osmero {

// Computes the CRC-32 of the bytes passing through.
class OSMERO_EXPORT OsmeroPackStreamComputeCrc32 : public OsmeroPackStreamCheckCrc32
{
public:
    OsmeroPackStreamComputeCrc32();

    // The CRC-32 of the bytes seen so far.
    quint32 crc() const { return m_hash.crc(); }

protected:
    bool doFinalize() override;
};

} // namespace osmero
} // namespace bvo
