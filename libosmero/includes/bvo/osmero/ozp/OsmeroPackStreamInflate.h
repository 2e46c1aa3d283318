#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ozp/AbstractOsmeroPackStream.h>

#include <QString>

#include <memory>

namespace bvo {
namespace osmero {

class PooledBuffer;

// Inflates raw deflate data (no zlib or gzip wrapper). The output of one
// push is gathered in a pooled buffer, grown a chunk at a time, and
// forwarded in blocks of at most 1 MiB (one chunk when the chunk is larger).
// Created, used and destroyed on one thread (the
// buffer comes from that thread's pool). Told an output size, it fails as
// soon as the stream inflates beyond it; bytes after the end of the deflate
// stream and a stream cut short (finalized before its end) are errors.
class OSMERO_EXPORT OsmeroPackStreamInflate : public AbstractOsmeroPackStream
{
public:
    explicit OsmeroPackStreamInflate(int chunkSize);
    ~OsmeroPackStreamInflate() override;

    void initOutputSize(quint64 size) override;
    bool streamEnded() const override { return m_ended; }

protected:
    bool doInit() override;
    int doConsume(const char* data, int len, const char*& out) override;
    bool doFinalize() override;

private:
    // Logs the reason at level 5 and ends the zlib stream.
    bool fail(const QString& reason);

    struct ZStream;
    std::unique_ptr<ZStream> m_stream;
    std::unique_ptr<PooledBuffer> m_buffer;
    size_t m_chunkSize;
    quint64 m_limit;
    quint64 m_produced = 0;
    bool m_ended = false;
};

} // namespace osmero
} // namespace bvo
