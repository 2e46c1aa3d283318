#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ozp/AbstractOsmeroPackStream.h>
#include <vornik/HashCrc32.h>

namespace bvo {
namespace osmero {

// Computes the CRC-32 of the bytes passing through and, at finalize, fails
// unless it equals the expected one.
class OSMERO_EXPORT OsmeroPackStreamCheckCrc32 : public AbstractOsmeroPackStream
{
public:
    explicit OsmeroPackStreamCheckCrc32(quint32 expectedCrc);

protected:
    bool doInit() override;
    int doConsume(const char* data, int len, const char*& out) override;
    bool doFinalize() override;

    bvo::HashCrc32 m_hash;

private:
    quint32 m_expected;
};

} // namespace osmero
} // namespace bvo
