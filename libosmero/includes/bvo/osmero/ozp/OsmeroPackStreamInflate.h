#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ozp/AbstractOsmeroPackStream.h>

#include <memory>

namespace bvo {
namespace osmero {

class PooledBuffer;

// Inflates raw deflate data (no zlib or gzip wrapper). The output of one
// push is gathered in a pooled buffer, grown a chunk at a time, and
// forwarded as one block. Created, used and destroyed on one thread (the
// buffer comes from that thread's pool). A stream cut short still
// finalizes: the check stage after it catches a truncated entry.
class OSMERO_EXPORT OsmeroPackStreamInflate : public AbstractOsmeroPackStream
{
public:
    explicit OsmeroPackStreamInflate(int chunkSize);
    ~OsmeroPackStreamInflate() override;

protected:
    bool doInit() override;
    int doConsume(const char* data, int len, const char*& out) override;
    bool doFinalize() override;

private:
    struct ZStream;
    std::unique_ptr<ZStream> m_stream;
    std::unique_ptr<PooledBuffer> m_buffer;
    size_t m_chunkSize;
};

} // namespace osmero
} // namespace bvo
