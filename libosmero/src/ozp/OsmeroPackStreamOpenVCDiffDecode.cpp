/*
 * Rebuilds data from a VCDIFF delta and a dictionary, pushing the result to output() through an
 * adapter. initOutputSize() sets the bounds, doInit() hands over the dictionary, and doFinalize()
 * checks that the delta was complete. Only the pointer to the dictionary is kept, so its bytes
 * must outlive the decoding.
 */
#include <bvo/osmero/ozp/OsmeroPackStreamOpenVCDiffDecode.h>

#include "ozp/OpenVcdiffQByteArray.h"

#include <vcdiff/VCDiffStreamingDecoder.h>
#include <vornik/Logger.h>

#include <limits>

namespace bvo {
namespace osmero {

OsmeroPackStreamOpenVCDiffDecode::OsmeroPackStreamOpenVCDiffDecode(const char* dictionary, int size)
    : m_dictionary(dictionary)
    , m_dictionarySize(qMax(size, 0))
    , m_decoder(new vcdiff::VCDiffStreamingDecoder)
    , m_adapter(new OpenVcdiffQByteArray)
{
    // Refuses deltas that copy from earlier target windows, so the decoder need not keep all it
    // has decoded.
    m_decoder->SetAllowVcdTarget(false);
}

OsmeroPackStreamOpenVCDiffDecode::~OsmeroPackStreamOpenVCDiffDecode() = default;

void OsmeroPackStreamOpenVCDiffDecode::initOutputSize(quint64 size)
{
    m_announced = size;
    const quint64 largest = std::numeric_limits<size_t>::max();
    // Compared before adding so that the sum cannot wrap: 100 gives 110, and a size within 10 of
    // the largest size_t gives that largest value.
    const size_t limit = size_t(size > largest - 10 ? largest : size + 10);
    m_decoder->SetMaximumTargetFileSize(limit);
    m_decoder->SetMaximumTargetWindowSize(limit);
}

bool OsmeroPackStreamOpenVCDiffDecode::doInit()
{
    m_decoder->StartDecoding(m_dictionary, size_t(m_dictionarySize));
    return true;
}

int OsmeroPackStreamOpenVCDiffDecode::doConsume(const char* data, int len, const char*&)
{
    m_adapter->setOutput(output());
    m_adapter->setOk(true);
    if (!m_decoder->DecodeChunkToInterface(data, size_t(qMax(len, 0)), m_adapter.get())) {
        BV_LOG(5, QStringLiteral("OpenVcdiff : 'decode' failed"));
        BV_LOG(5, QStringLiteral("OpenVcdiff : ") + QLatin1String(m_decoder->ErrorMessage()));
        setErrorString(QStringLiteral("VCDIFF decoding failed: ") + QLatin1String(m_decoder->ErrorMessage()));
        return CONSUME_FAIL;
    }
    // Decoding can succeed while passing the bytes on fails; the adapter's flag tells the two
    // apart.
    return m_adapter->ok() ? CONSUME_OK : CONSUME_FAIL;
}

bool OsmeroPackStreamOpenVCDiffDecode::doFinalize()
{
    if (!m_decoder->FinishDecoding()) {
        BV_LOG(5, QStringLiteral("OpenVcdiff : 'finalize' failed"));
        BV_LOG(5, QStringLiteral("OpenVcdiff : ") + QLatin1String(m_decoder->ErrorMessage()));
        setErrorString(QStringLiteral("VCDIFF decoding failed: ") + QLatin1String(m_decoder->ErrorMessage()));
        return false;
    }
    // Catches a target that is too short, such as 990 bytes with 1000 announced; the upper end is
    // left to the decoder's limits.
    if (m_adapter->total() < m_announced) {
        const QString reason =
            QStringLiteral("target of %1 bytes, %2 announced").arg(m_adapter->total()).arg(m_announced);
        BV_LOG(5, QStringLiteral("OpenVcdiff : ") + reason);
        setErrorString(QStringLiteral("VCDIFF decoding failed: ") + reason);
        return false;
    }
    m_adapter->setOutput(output());
    m_adapter->flush();
    m_ended = m_adapter->ok();
    return m_ended;
}

} // namespace osmero
} // namespace bvo
