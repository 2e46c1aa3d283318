#pragma once

#include <bvo/osmero/FileSignature.h>

#include "update/LazyContentCache.h"

#include <vornik/VersionNumber.h>

#include <QFile>
#include <QList>

#include <memory>

namespace bvo {
namespace osmero {

// A cache directory the update made to receive downloaded and rebuilt
// files. It keeps an append-only index, ".cache" followed by its id, so that
// a later run finds its content again, and an expiry version that decides
// when it is thrown away.
//
// Index lines, UTF-8, each ending in "\n":
//   "/version:<version>"   written once, when the cache is made
//   "<path>|<32 hex>"      the cache holds the file of this signature
//   "-<path>"              the file at this path is gone
// A later line about a path overrides an earlier one. Paths are kept
// byte for byte; a path holding "\n" or "|" is never written.
class PersistentCache : public LazyContentCache
{
public:
    PersistentCache(const QDir& directory, unsigned short id);
    ~PersistentCache() override;

    static QString indexFileName(unsigned short id);

    // Opens the index for appending, creating the directory and the file
    // when missing; false, logged, when that fails.
    bool open();
    // Records the version and writes the version line.
    bool setExpiratyVersion(const bvo::VersionNumber& version);
    // Null until set or read from the index.
    bvo::VersionNumber expiratyVersion() const { return m_expiry; }
    // The signatures the index holds now; sets the expiry version from it.
    // Lines that do not parse are skipped and logged.
    QList<FileSignature> loadFromFile();

    // Marks the entry checked and valid and writes its line. False only for
    // a path the index can not hold; an index that can not be written is
    // logged and the cache goes on in memory.
    bool update(const CachedFileSignature& entry) override;
    // Deletes the file, unless it is the game's, and writes the removal line.
    bool remove(const CachedFileSignature& entry, Forget forget) override;
    // Closes the index and deletes the directory.
    void clean() override;

private:
    bool appendLine(const QByteArray& line);

    bvo::VersionNumber m_expiry;
    std::unique_ptr<QFile> m_index;
    // The index ends inside a line that was cut short: the next line must
    // start on a line of its own.
    bool m_needsLineFeed = false;
    bool m_tailChecked = false;
};

} // namespace osmero
} // namespace bvo
