/*
 * Compresses a stream with zlib and pushes the result to output() through one fixed buffer.
 * doInit() must come first, then doConsume() for each piece, then doFinalize() to write out what
 * zlib still holds.
 */
#include <bvo/osmero/ozp/OsmeroPackStreamDeflate.h>

#include <vornik/Logger.h>

#include <zlib.h>

namespace bvo {
namespace osmero {

struct OsmeroPackStreamDeflate::ZStream
{
    // Zeroed: no allocator, no input, and deflateEnd is harmless on it.
    z_stream z = {};
};

OsmeroPackStreamDeflate::OsmeroPackStreamDeflate(int level, int bufferSize)
    : m_stream(new ZStream)
    , m_level(level)
    , m_buffer(qMax(bufferSize, 1), Qt::Uninitialized)
{
}

OsmeroPackStreamDeflate::~OsmeroPackStreamDeflate()
{
    end();
}

// May run repeatedly: deflateEnd() clears the state, and a later process() then fails with
// Z_STREAM_ERROR.
void OsmeroPackStreamDeflate::end()
{
    deflateEnd(&m_stream->z);
}

bool OsmeroPackStreamDeflate::doInit()
{
    end();
    m_stream->z = z_stream{};
    // Negative window bits give raw deflate with no zlib header or checksum, so the inflating side
    // must use -15 too.
    const int result = deflateInit2(&m_stream->z, m_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (result != Z_OK) {
        BV_LOG(5, QStringLiteral("Deflate initialization failed : Error %1").arg(result));
        return false;
    }
    return true;
}

bool OsmeroPackStreamDeflate::process(const char* data, int len, int flush)
{
    z_stream& z = m_stream->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(qMax(len, 0));
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(m_buffer.data());
        z.avail_out = uInt(m_buffer.size());
        const int result = deflate(&z, flush);
        if (result == Z_STREAM_ERROR) {
            BV_LOG(5, QStringLiteral("Error :  Error %1").arg(result));
            end();
            return false;
        }
        const int produced = m_buffer.size() - int(z.avail_out);
        if (!output() || !output()->consume(m_buffer.constData(), produced)) {
            end();
            return false;
        }
        // Room left in the buffer means zlib has no more to give for now. With a buffer of 1024
        // and 2500 bytes pending, the passes yield 1024, 1024 and 452, and the third ends the
        // loop.
        if (z.avail_out != 0)
            return true;
    }
}

int OsmeroPackStreamDeflate::doConsume(const char* data, int len, const char*&)
{
    return process(data, len, Z_NO_FLUSH) ? CONSUME_OK : CONSUME_FAIL;
}

bool OsmeroPackStreamDeflate::doFinalize()
{
    if (!process(nullptr, 0, Z_FINISH))
        return false;
    end();
    return true;
}

} // namespace osmero
} // namespace bvo
