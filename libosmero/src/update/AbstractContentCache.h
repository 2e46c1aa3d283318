#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

namespace bvo {
namespace osmero {

class CachedFileSignature;

// A directory holding files at their project paths: the file of (path,
// digest) lies at the directory joined with the path. The resources
// manager owns every cache and is its only caller; it holds its lock
// around every call.
class AbstractContentCache
{
public:
    // What is done with the file of an entry forgotten.
    enum class Forget {
        DeletingTheFile,
        // The file is the game's now, moved there or found there: nothing
        // is left to delete.
        FileInTheGame,
    };

    AbstractContentCache(const QDir& directory, unsigned short id) : m_id(id), m_directory(directory) {}
    virtual ~AbstractContentCache();
    AbstractContentCache(const AbstractContentCache&) = delete;
    AbstractContentCache& operator=(const AbstractContentCache&) = delete;

    unsigned short id() const { return m_id; }
    QDir location() const { return m_directory; }

    // The absolute path of `relativePath` inside the cache directory; an
    // empty string, logged, when the path gate refuses it. Every path
    // joined to a cache directory goes through here.
    QString filePath(const QString& relativePath) const;

    // Whether the cache holds the entry's file with the entry's digest; may
    // settle the entry's flags and hand back the digest it computed. The
    // base trusts the entry.
    virtual bool contains(const CachedFileSignature& entry, QByteArray& computedDigest) const;
    // The cache has received, or is told about, the entry's file.
    virtual bool update(const CachedFileSignature& entry);
    // Forgets the entry, deleting its file where the cache owns it and
    // `forget` asks for it.
    virtual bool remove(const CachedFileSignature& entry, Forget forget);
    // Deletes the directory with everything in it.
    virtual void clean();

private:
    const unsigned short m_id;
    const QDir m_directory;
};

} // namespace osmero
} // namespace bvo
