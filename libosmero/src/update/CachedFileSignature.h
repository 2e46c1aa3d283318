#pragma once

#include <bvo/osmero/FileSignature.h>

#include <QAtomicInt>

namespace bvo {
namespace osmero {

class AbstractContentCache;

// One entry of the resources manager's table: a signature, the cache whose
// directory holds its file, and what is known of that file. Lookups running
// on several threads under the manager's read lock may settle the flags of
// one entry at the same time, always to the same values: they are atomic.
class CachedFileSignature : public FileSignature
{
public:
    CachedFileSignature() = default;
    CachedFileSignature(const FileSignature& signature, AbstractContentCache* cache, bool expected = false,
                        qint64 size = -1)
        : FileSignature(signature), m_cache(cache), m_size(size), m_expected(expected)
    {
    }
    CachedFileSignature(const CachedFileSignature& other);
    CachedFileSignature& operator=(const CachedFileSignature& other);

    // The file's content was compared with the digest (or found missing).
    bool isChecked() const { return m_checked.loadAcquire() != 0; }
    // Meaningful once checked: the file exists and has the digest.
    bool isValid() const { return m_valid.loadAcquire() != 0; }
    void setChecked(bool checked) const { m_checked.storeRelease(checked ? 1 : 0); }
    void setValid(bool valid) const { m_valid.storeRelease(valid ? 1 : 0); }

    // The disk scan found the file in place with this signature's size and
    // date: planning may count on it before its digest is checked, which
    // happens where the file is read.
    bool isExpected() const { return m_expected; }
    // Counted on and not refused: unchecked and expected, or checked valid.
    bool isPromised() const { return isChecked() ? isValid() : m_expected; }

    AbstractContentCache* cache() const { return m_cache; }

    // The bytes the file holds where the tree tells them, -1 where nothing
    // does: a file of another size is not this signature's, and is never
    // read to tell.
    qint64 size() const { return m_size; }
    void setSize(qint64 size) { m_size = size; }

private:
    mutable QAtomicInt m_checked{0};
    mutable QAtomicInt m_valid{0};
    AbstractContentCache* m_cache = nullptr; // not owned: the resources manager owns the caches
    qint64 m_size = -1;
    bool m_expected = false;
};

} // namespace osmero
} // namespace bvo
