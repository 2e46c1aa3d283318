#pragma once

#include <vornik/ConfinedFilesystem.h>

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QMutex>
#include <QSharedPointer>
#include <QString>

class QFile;

namespace bvo {
namespace osmero {

class CachedFileSignature;
class FileCheck;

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

    // The cache's files are read through `files`, the game's folder for a
    // cache over the game; by default through the cache's own directory.
    AbstractContentCache(const QDir& directory, unsigned short id, const bvo::ConfinedFilesystem* files = nullptr);
    virtual ~AbstractContentCache();
    AbstractContentCache(const AbstractContentCache&) = delete;
    AbstractContentCache& operator=(const AbstractContentCache&) = delete;

    unsigned short id() const { return m_id; }
    QDir location() const { return m_directory; }

    // The absolute path of `relativePath` inside the cache directory; an
    // empty string, logged, when the path gate refuses it. Every path
    // joined to a cache directory goes through here.
    QString filePath(const QString& relativePath) const;
    // What the cache's files are read through.
    const bvo::ConfinedFilesystem& files() const { return m_files; }
    // The regular file at `relativePath`, opened read-only through files()
    // without waiting; null when it can not be, the reason kept (see
    // refusal()) unless nothing stands there.
    QSharedPointer<QFile> open(const QString& relativePath) const;
    // Why what stands at `relativePath` was not read (a FIFO, a link that
    // leads out...): its path and the reason, as the file system words
    // them; with no path, the first one the cache met. Empty for none.
    QString refusal(const QString& relativePath = QString()) const;
    // Keeps the reason of the calling thread's last failure to read the file
    // at `relativePath`, unless no file stood there (nothing, or a folder).
    void refuseUnlessMissing(const QString& relativePath) const;

    // Whether the cache holds the entry's file with the entry's digest; may
    // settle the entry's flags and hand back what it found looking at the
    // file. The base trusts the entry.
    virtual bool contains(const CachedFileSignature& entry, FileCheck* found) const;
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
    const bvo::ConfinedFilesystem m_files;
    mutable QMutex m_refusalsLock;
    mutable QHash<QString, QString> m_refusals;
    mutable QString m_firstRefusal;
};

} // namespace osmero
} // namespace bvo
