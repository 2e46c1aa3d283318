/*
 * Passes bytes through unchanged while counting them, and compares the total with the expected
 * size when the stream ends.
 */
#include <bvo/osmero/ozp/OsmeroPackStreamCheckSizeTransformation.h>

#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

OsmeroPackStreamCheckSizeTransformation::OsmeroPackStreamCheckSizeTransformation(quint32 expectedSize)
    : m_expected(expectedSize)
{
}

bool OsmeroPackStreamCheckSizeTransformation::doInit()
{
    return true;
}

int OsmeroPackStreamCheckSizeTransformation::doConsume(const char* data, int len, const char*& out)
{
    m_size += quint32(len);
    out = data;
    return len;
}

bool OsmeroPackStreamCheckSizeTransformation::doFinalize()
{
    BV_LOG(1, QStringLiteral("Checking Size: Stream=%1 - Expected=%2").arg(m_size).arg(m_expected));
    // The match must be exact: with 1000 expected, both 999 and 1001 fail, but only once the
    // stream ends.
    if (m_size == m_expected)
        return true;
    BV_LOG(5, QStringLiteral("Size unexpected"));
    setErrorString(QStringLiteral("%1 bytes decoded, not %2").arg(m_size).arg(m_expected));
    return false;
}

} // namespace osmero
} // namespace bvo
