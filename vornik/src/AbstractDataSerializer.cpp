/*
 * Puts a six-byte header, made of four magic bytes, a version and a content type, in front of
 * serialized data, and reads it back into the members.
 */
#include <vornik/AbstractDataSerializer.h>

namespace bvo {

namespace {

const QByteArray& magic()
{
    static const QByteArray bytes("BVCH");
    return bytes;
}

} // namespace

bool AbstractDataSerializer::addHeader(QByteArray& data, int contentType, int version)
{
    if (contentType < 0 || contentType > 0xFF || version != CurrentHeaderVersion)
        return false;
    QByteArray header = magic();
    header.append(char(version));
    header.append(char(contentType));
    // In place: prepending would build a second copy of the whole content.
    data.insert(0, header);
    return true;
}

bool AbstractDataSerializer::unserializeHeader(const QByteArray& data)
{
    // Cleared first, so that a refused header never leaves the values of the one before.
    m_sain = false;
    m_contentType = -1;
    m_headerVersion = -1;
    if (data.size() < HeaderSizeV1 || !data.startsWith(magic()))
        return false;
    const int version = quint8(data.at(4));
    if (version != CurrentHeaderVersion)
        return false;
    m_headerVersion = version;
    // Through quint8, as char may be signed: type 200 would come back as -56.
    m_contentType = quint8(data.at(5));
    m_sain = true;
    return true;
}

} // namespace bvo
