/*
 * Encodes data as a VCDIFF delta against a dictionary, pushing the result to output() through an
 * adapter. doInit() prepares the dictionary, the first doConsume() starts the encoder, and
 * doFinalize() completes the delta.
 */
#include <bvo/osmero/ozp/OsmeroPackStreamOpenVCDiffEncode.h>

#include "ozp/OpenVcdiffQByteArray.h"

#include <vcdiff/HashedDictionary.h>
#include <vcdiff/VCDiffStreamingEncoder.h>
#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

// The encoder takes the dictionary's pointer here, and members are initialised in declaration
// order, so m_dictionary has to be declared before m_encoder.
OsmeroPackStreamOpenVCDiffEncode::OsmeroPackStreamOpenVCDiffEncode(const char* dictionary, int size)
    : m_dictionary(new vcdiff::HashedDictionary(dictionary, size_t(qMax(size, 0))))
    , m_encoder(new vcdiff::VCDiffStreamingEncoder(m_dictionary.get(), vcdiff::VCD_FORMAT_INTERLEAVED, true))
    , m_adapter(new OpenVcdiffQByteArray)
{
}

// The encoder goes before the dictionary it points to.
OsmeroPackStreamOpenVCDiffEncode::~OsmeroPackStreamOpenVCDiffEncode()
{
    m_encoder.reset();
}

bool OsmeroPackStreamOpenVCDiffEncode::doInit()
{
    if (!m_dictionary->Init()) {
        BV_LOG(5, QStringLiteral("OpenVcdiff : initializing dictionary failed"));
        return false;
    }
    return true;
}

int OsmeroPackStreamOpenVCDiffEncode::doConsume(const char* data, int len, const char*&)
{
    m_adapter->setOutput(output());
    m_adapter->setOk(true);
    // Starting already writes the delta's header through the adapter, so it waits until the output
    // is set, and it must happen only once.
    if (!m_started) {
        if (!m_encoder->StartEncodingToInterface(m_adapter.get())) {
            BV_LOG(5, QStringLiteral("OpenVcdiff : StartEncoding failed"));
            BV_LOG(5, QStringLiteral("OpenVcdiff : ") + QLatin1String(m_encoder->ErrorMessage()));
            return CONSUME_FAIL;
        }
        m_started = true;
    }
    if (!m_encoder->EncodeChunkToInterface(data, size_t(qMax(len, 0)), m_adapter.get())) {
        BV_LOG(5, QStringLiteral("OpenVcdiff : Encode failed"));
        BV_LOG(5, QStringLiteral("OpenVcdiff : ") + QLatin1String(m_encoder->ErrorMessage()));
        return CONSUME_FAIL;
    }
    return m_adapter->ok() ? CONSUME_OK : CONSUME_FAIL;
}

// Needs at least one earlier doConsume(), even with no bytes, because an encoder that was never
// started cannot finish.
bool OsmeroPackStreamOpenVCDiffEncode::doFinalize()
{
    m_adapter->setOutput(output());
    m_adapter->setOk(true);
    if (!m_encoder->FinishEncodingToInterface(m_adapter.get())) {
        BV_LOG(5, QStringLiteral("OpenVcdiff : 'finalize' failed"));
        BV_LOG(5, QStringLiteral("OpenVcdiff : ") + QLatin1String(m_encoder->ErrorMessage()));
        return false;
    }
    // Has to follow the finish call, which may still hand bytes to the adapter.
    m_adapter->flush();
    return m_adapter->ok() && output() != nullptr;
}

} // namespace osmero
} // namespace bvo
