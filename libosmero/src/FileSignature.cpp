/*
 * Pairs a path with its MD5 and caches their combined hash in an atomic, where 0 means not
 * computed yet; both setters go back to 0.
 */
#include <bvo/osmero/FileSignature.h>

#include <QHash>

namespace bvo {
namespace osmero {

FileSignature::FileSignature(const FileSignature& other)
    : m_hash(other.m_hash.loadRelaxed()), m_path(other.m_path), m_md5(other.m_md5)
{
}

FileSignature& FileSignature::operator=(const FileSignature& other)
{
    m_hash.storeRelaxed(other.m_hash.loadRelaxed());
    m_path = other.m_path;
    m_md5 = other.m_md5;
    return *this;
}

void FileSignature::setPath(const QString& path)
{
    m_path = path;
    m_hash.storeRelaxed(0);
}

void FileSignature::setMd5(const QByteArray& md5)
{
    m_md5 = md5;
    m_hash.storeRelaxed(0);
}

uint FileSignature::hash() const
{
    uint h = m_hash.loadRelaxed();
    if (h == 0) {
        // XOR can itself give 0, as when both halves are equal; such a signature is computed anew
        // at each call.
        h = ::qHash(m_md5) ^ ::qHash(m_path);
        m_hash.storeRelaxed(h);
    }
    return h;
}

QString FileSignature::toString() const
{
    return m_path + QLatin1Char(':') + QString::fromLatin1(m_md5.toHex());
}

} // namespace osmero
} // namespace bvo
