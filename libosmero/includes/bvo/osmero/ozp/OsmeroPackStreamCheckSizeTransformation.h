#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ozp/AbstractOsmeroPackStream.h>

namespace bvo {
namespace osmero {

// Counts the bytes passing through (32 bits, wrapping) and, at finalize,
// fails unless the count equals the expected size.
class OSMERO_EXPORT OsmeroPackStreamCheckSizeTransformation : public AbstractOsmeroPackStream
{
public:
    explicit OsmeroPackStreamCheckSizeTransformation(quint32 expectedSize);

    // The bytes seen so far.
    quint32 size() const { return m_size; }

protected:
    bool doInit() override;
    int doConsume(const char* data, int len, const char*& out) override;
    bool doFinalize() override;

private:
    quint32 m_expected;
    quint32 m_size = 0;
};

} // namespace osmero
} // namespace bvo
