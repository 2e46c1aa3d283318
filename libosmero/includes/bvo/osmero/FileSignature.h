#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QAtomicInteger>
#include <QByteArray>
#include <QMetaType>
#include <QSet>
#include <QString>

namespace bvo {
namespace osmero {

// Names one resource of an update: a project-relative path ("/" between
// names, compared case-sensitively) and the raw 16-byte MD5 of the content
// the path must hold. The same content at two paths is two resources.
class OSMERO_EXPORT FileSignature
{
public:
    FileSignature() = default;
    FileSignature(const QString& path, const QByteArray& md5) : m_path(path), m_md5(md5) {}
    FileSignature(const FileSignature& other);
    FileSignature& operator=(const FileSignature& other);

    const QString& path() const { return m_path; }
    // Raw digest bytes; may be empty where the source gave none.
    const QByteArray& md5() const { return m_md5; }
    // Both setters forget the cached hash.
    void setPath(const QString& path);
    void setMd5(const QByteArray& md5);

    // Path and digest only: sizes, flags and owning caches of the derived
    // types take no part.
    bool operator==(const FileSignature& other) const { return m_path == other.m_path && m_md5 == other.m_md5; }
    bool operator!=(const FileSignature& other) const { return !(*this == other); }

    // qHash(md5) ^ qHash(path), computed once and kept.
    uint hash() const;

    // "path:<32 hex digits>".
    QString toString() const;

private:
    // 0: not computed yet. Atomic: threads that share a const signature
    // (a set read under a lock for reading) may all fill it in.
    mutable QAtomicInteger<uint> m_hash{0};
    QString m_path;
    QByteArray m_md5;
};

inline uint qHash(const FileSignature& signature, uint = 0)
{
    return signature.hash();
}

// The log form of a set: "" when empty, otherwise "[" then "path:hex," for
// each signature (the comma after the last one stays), then "]".
template <typename Signature>
QString signaturesToString(const QSet<Signature>& signatures)
{
    if (signatures.isEmpty())
        return QString();
    QString text(QLatin1Char('['));
    for (const FileSignature& s : signatures)
        text += s.toString() + QLatin1Char(',');
    return text + QLatin1Char(']');
}

} // namespace osmero
} // namespace bvo

Q_DECLARE_METATYPE(bvo::osmero::FileSignature)
