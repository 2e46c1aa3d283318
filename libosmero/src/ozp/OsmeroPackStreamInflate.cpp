#include <bvo/osmero/ozp/OsmeroPackStreamInflate.h>

#include <bvo/osmero/ozp/PooledBuffer.h>

#include <vornik/Logger.h>

#include <zlib.h>

#include <limits>

namespace bvo {
namespace osmero {

struct OsmeroPackStreamInflate::ZStream
{
    // Zeroed: no allocator, no input, and inflateEnd is harmless on it.
    z_stream z = {};
};

namespace {

// What one call inflates is handed on in blocks of at most this size, so
// the buffer that the thread's pool keeps stays at one block however much a
// packed block inflates to.
constexpr size_t kBlock = 1048576;

} // namespace

OsmeroPackStreamInflate::OsmeroPackStreamInflate(int chunkSize)
    : m_stream(new ZStream)
    , m_buffer(new PooledBuffer(size_t(qMax(chunkSize, 1))))
    , m_chunkSize(size_t(qMax(chunkSize, 1)))
    , m_limit(std::numeric_limits<quint64>::max())
{
}

OsmeroPackStreamInflate::~OsmeroPackStreamInflate()
{
    inflateEnd(&m_stream->z);
}

void OsmeroPackStreamInflate::initOutputSize(quint64 size)
{
    m_limit = size;
}

bool OsmeroPackStreamInflate::fail(const QString& reason)
{
    BV_LOG(5, QStringLiteral("Inflate :  %1").arg(reason));
    setErrorString(QStringLiteral("inflating failed: %1").arg(reason));
    inflateEnd(&m_stream->z);
    return false;
}

bool OsmeroPackStreamInflate::doInit()
{
    if (inflateInit2(&m_stream->z, -15) != Z_OK) {
        BV_LOG(5, QStringLiteral("Inflate initialization failed"));
        setErrorString(QStringLiteral("inflating could not start"));
        return false;
    }
    return true;
}

int OsmeroPackStreamInflate::doConsume(const char* data, int len, const char*&)
{
    z_stream& z = m_stream->z;
    if (m_ended) {
        if (len <= 0)
            return 0;
        fail(QStringLiteral("data after the end of the stream"));
        return CONSUME_FAIL;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(qMax(len, 0));
    size_t filled = 0;
    do {
        if (m_buffer->reserved() - filled < m_chunkSize) {
            if (filled > 0 && m_buffer->reserved() + m_chunkSize > kBlock) {
                if (!output() || !output()->consume(m_buffer->constData(), int(filled)))
                    return CONSUME_FAIL;
                filled = 0;
            } else {
                m_buffer->reserve(m_buffer->reserved() + m_chunkSize);
                if (m_buffer->reserved() - filled < m_chunkSize) {
                    fail(QStringLiteral("out of memory"));
                    return CONSUME_FAIL;
                }
            }
        }
        const size_t space = m_buffer->reserved() - filled;
        z.next_out = reinterpret_cast<Bytef*>(m_buffer->data() + filled);
        z.avail_out = uInt(space);
        const int result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR) {
            // zlib says what it found wrong, when it knows; the reason
            // keeps it, fail() adds nothing to a reason set first.
            if (z.msg)
                setErrorString(QStringLiteral("inflating failed: Error %1 (%2)").arg(result).arg(QLatin1String(z.msg)));
            fail(QStringLiteral("Error %1").arg(result));
            return CONSUME_FAIL;
        }
        const size_t produced = space - z.avail_out;
        filled += produced;
        // Checked as it grows, so that a small hostile entry cannot push
        // more than it announced before it fails.
        m_produced += produced;
        if (m_produced > m_limit) {
            fail(QStringLiteral("output exceeds the announced %1 bytes").arg(m_limit));
            return CONSUME_FAIL;
        }
        if (result == Z_STREAM_END) {
            m_ended = true;
            if (z.avail_in > 0) {
                fail(QStringLiteral("data after the end of the stream"));
                return CONSUME_FAIL;
            }
            break;
        }
    } while (z.avail_out == 0);

    if (!output() || !output()->consume(m_buffer->constData(), int(filled)))
        return CONSUME_FAIL;
    return CONSUME_OK;
}

bool OsmeroPackStreamInflate::doFinalize()
{
    if (!m_ended)
        return fail(QStringLiteral("stream truncated"));
    return true;
}

} // namespace osmero
} // namespace bvo
