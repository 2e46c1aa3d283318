/*
 * Passes bytes through unchanged while adding them to a CRC-32, and compares the result with the
 * expected value when the stream ends.
 */
#include <bvo/osmero/ozp/OsmeroPackStreamCheckCrc32.h>

#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

OsmeroPackStreamCheckCrc32::OsmeroPackStreamCheckCrc32(quint32 expectedCrc)
    : m_expected(expectedCrc)
{
}

bool OsmeroPackStreamCheckCrc32::doInit()
{
    return true;
}

int OsmeroPackStreamCheckCrc32::doConsume(const char* data, int len, const char*& out)
{
    m_hash.update(data, len);
    // The input itself is the output, so nothing is copied.
    out = data;
    return len;
}

bool OsmeroPackStreamCheckCrc32::doFinalize()
{
    // A mismatch shows up only here, after the bytes have been passed on.
    if (m_hash.crc() == m_expected)
        return true;
    const QString got = bvo::HashCrc32::toHexaString(m_hash.crc());
    const QString expected = bvo::HashCrc32::toHexaString(m_expected);
    BV_LOG(5, QStringLiteral("Checking Crc32: Stream=%1 - Expected=%2 : FAILED").arg(got, expected));
    setErrorString(QStringLiteral("CRC-32 of the decoded bytes is %1, not %2").arg(got, expected));
    return false;
}

} // namespace osmero
} // namespace bvo
