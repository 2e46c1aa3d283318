#include <bvo/osmero/ozp/OsmeroPackStreamInflate.h>

#include <bvo/osmero/ozp/PooledBuffer.h>

#include <vornik/Logger.h>

#include <zlib.h>

#include <climits>

namespace bvo {
namespace osmero {

struct OsmeroPackStreamInflate::ZStream
{
    // Zeroed: no allocator, no input, and inflateEnd is harmless on it.
    z_stream z = {};
};

namespace {

// One block handed on may not exceed what `consume` takes.
constexpr size_t kMaxBlock = INT_MAX;

} // namespace

OsmeroPackStreamInflate::OsmeroPackStreamInflate(int chunkSize)
    : m_stream(new ZStream)
    , m_buffer(new PooledBuffer(size_t(qMax(chunkSize, 1))))
    , m_chunkSize(size_t(qMax(chunkSize, 1)))
{
}

OsmeroPackStreamInflate::~OsmeroPackStreamInflate()
{
    inflateEnd(&m_stream->z);
}

bool OsmeroPackStreamInflate::doInit()
{
    if (inflateInit2(&m_stream->z, -15) != Z_OK) {
        BV_LOG(5, QStringLiteral("Inflate initialization failed"));
        return false;
    }
    return true;
}

int OsmeroPackStreamInflate::doConsume(const char* data, int len, const char*&)
{
    z_stream& z = m_stream->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(qMax(len, 0));
    size_t filled = 0;
    do {
        if (m_buffer->reserved() - filled < m_chunkSize) {
            // A hostile entry may inflate without bound: hand on what was
            // gathered before a block outgrows what one push can carry.
            if (m_buffer->reserved() + m_chunkSize > kMaxBlock) {
                if (!output() || !output()->consume(m_buffer->constData(), int(filled)))
                    return CONSUME_FAIL;
                filled = 0;
            } else {
                m_buffer->reserve(m_buffer->reserved() + m_chunkSize);
                if (m_buffer->reserved() - filled < m_chunkSize) {
                    BV_LOG(5, QStringLiteral("Inflate :  out of memory"));
                    inflateEnd(&z);
                    return CONSUME_FAIL;
                }
            }
        }
        const size_t space = m_buffer->reserved() - filled;
        z.next_out = reinterpret_cast<Bytef*>(m_buffer->data() + filled);
        z.avail_out = uInt(space);
        const int result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR) {
            BV_LOG(5, QStringLiteral("Inflate :  Error %1").arg(result));
            inflateEnd(&z);
            return CONSUME_FAIL;
        }
        filled = m_buffer->reserved() - z.avail_out;
    } while (z.avail_out == 0);

    if (!output() || !output()->consume(m_buffer->constData(), int(filled)))
        return CONSUME_FAIL;
    return CONSUME_OK;
}

bool OsmeroPackStreamInflate::doFinalize()
{
    return true;
}

} // namespace osmero
} // namespace bvo
