#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ozp/AbstractOsmeroPackStream.h>

#include <memory>

namespace vcdiff {
class HashedDictionary;
class VCDiffStreamingEncoder;
}

namespace bvo {
namespace osmero {

class OpenVcdiffQByteArray;

// Encodes the bytes passing through as an interleaved VCDIFF delta against
// a dictionary, matching in the target as well. The encoder starts with the
// first push, so a stage that never received a byte fails at finalize.
// Created, used and destroyed on one thread.
class OSMERO_EXPORT OsmeroPackStreamOpenVCDiffEncode : public AbstractOsmeroPackStream
{
public:
    // The dictionary is not copied: its owner keeps it alive as long as
    // this stage.
    OsmeroPackStreamOpenVCDiffEncode(const char* dictionary, int size);
    ~OsmeroPackStreamOpenVCDiffEncode() override;

protected:
    bool doInit() override;
    int doConsume(const char* data, int len, const char*& out) override;
    bool doFinalize() override;

private:
    std::unique_ptr<vcdiff::HashedDictionary> m_dictionary;
    std::unique_ptr<vcdiff::VCDiffStreamingEncoder> m_encoder;
    std::unique_ptr<OpenVcdiffQByteArray> m_adapter;
    bool m_started = false;
};

} // namespace osmero
} // namespace bvo
