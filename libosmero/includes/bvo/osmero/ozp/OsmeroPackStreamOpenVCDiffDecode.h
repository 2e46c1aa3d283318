#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ozp/AbstractOsmeroPackStream.h>

#include <memory>

namespace vcdiff {
class VCDiffStreamingDecoder;
}

namespace bvo {
namespace osmero {

class OpenVcdiffQByteArray;

// Applies a VCDIFF delta to a dictionary (the file's previous version).
// Windows copying from the target are refused, and so is a target larger
// than the announced output size plus 10 bytes, or smaller than it: a delta
// cut between two windows is caught at finalize. Created, used and
// destroyed on one thread.
class OSMERO_EXPORT OsmeroPackStreamOpenVCDiffDecode : public AbstractOsmeroPackStream
{
public:
    // The dictionary is not copied: its owner keeps it alive as long as
    // this stage.
    OsmeroPackStreamOpenVCDiffDecode(const char* dictionary, int size);
    ~OsmeroPackStreamOpenVCDiffDecode() override;

    void initOutputSize(quint64 size) override;
    // True once finalize has checked a whole delta.
    bool streamEnded() const override { return m_ended; }

protected:
    bool doInit() override;
    int doConsume(const char* data, int len, const char*& out) override;
    bool doFinalize() override;

private:
    const char* m_dictionary; // not owned
    int m_dictionarySize;
    std::unique_ptr<vcdiff::VCDiffStreamingDecoder> m_decoder;
    std::unique_ptr<OpenVcdiffQByteArray> m_adapter;
    quint64 m_announced = 0;
    bool m_ended = false;
};

} // namespace osmero
} // namespace bvo
