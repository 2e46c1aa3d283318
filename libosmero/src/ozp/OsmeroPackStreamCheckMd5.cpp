/*
 * Passes bytes through unchanged while hashing them with MD5, and compares the digest with the
 * expected one when the stream ends.
 */
#include <bvo/osmero/ozp/OsmeroPackStreamCheckMd5.h>

#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

OsmeroPackStreamCheckMd5::OsmeroPackStreamCheckMd5(const QByteArray& expectedMd5)
    : m_expected(expectedMd5)
{
}

bool OsmeroPackStreamCheckMd5::doInit()
{
    return true;
}

int OsmeroPackStreamCheckMd5::doConsume(const char* data, int len, const char*& out)
{
    m_hash.addData(data, len);
    out = data;
    return len;
}

bool OsmeroPackStreamCheckMd5::doFinalize()
{
    const QByteArray computed = m_hash.result();
    // Compares raw digest bytes, so the expected value must be the binary digest and not its hex
    // text; hex is made only for the messages.
    if (computed == m_expected)
        return true;
    const QString got = QString::fromLatin1(computed.toHex());
    const QString expected = QString::fromLatin1(m_expected.toHex());
    BV_LOG(5, QStringLiteral("Checking MD5: Stream=%1 - Expected=%2 : FAILED").arg(got, expected));
    setErrorString(QStringLiteral("MD5 of the decoded bytes is %1, not %2").arg(got, expected));
    return false;
}

} // namespace osmero
} // namespace bvo
