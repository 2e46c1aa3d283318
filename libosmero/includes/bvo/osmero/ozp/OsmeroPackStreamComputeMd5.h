#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ozp/OsmeroPackStreamCheckMd5.h>

namespace bvo {
namespace osmero {

// Computes the MD5 of the bytes passing through.
class OSMERO_EXPORT OsmeroPackStreamComputeMd5 : public OsmeroPackStreamCheckMd5
{
public:
    OsmeroPackStreamComputeMd5();

    // The MD5 of the bytes seen so far, 16 raw bytes.
    QByteArray md5() const { return m_hash.result(); }

protected:
    bool doFinalize() override;
};

} // namespace osmero
} // namespace bvo
