#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace bvo {
namespace osmero {

class CachedFileSignature;

// What one look at the file of a path in a cache found: the digest of its
// content; or, where its size alone ruled the entry out, that size and no
// digest; or nothing, when no file was looked at (none there, one refused,
// an entry checked before). A directory holds one file a path, so one look
// settles the other entries of that path in that cache, as settles() says.
class FileCheck
{
public:
    FileCheck() = default;
    static FileCheck ofContent(const QByteArray& digest, qint64 size);
    static FileCheck ofSize(qint64 size);

    // Empty unless the content was read.
    const QByteArray& digest() const { return m_digest; }
    // The bytes the file holds; -1 when no file was looked at.
    qint64 size() const { return m_size; }

    // Whether this look decides `other`, an entry of the same path in the
    // same cache, and then whether its file is there (`valid`): a digest
    // decides every entry; a size alone only those that must have another
    // size (an entry of that size, or of no known size, is read on its
    // own); no look decides every entry as absent.
    bool settles(const CachedFileSignature& other, bool* valid) const;

private:
    QByteArray m_digest;
    qint64 m_size = -1;
};

} // namespace osmero
} // namespace bvo
