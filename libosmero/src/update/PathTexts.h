#pragma once

#include <QReadWriteLock>
#include <QSet>
#include <QString>

namespace bvo {
namespace osmero {

// The path texts of the files a run places, so that the pack lists read
// later take the same texts instead of copies of their own: one text a
// file, not two, while the packs' entries are held. Filled on the update
// process's thread before the lists are read, read from the workers that
// read them, emptied once they are read. Thread-safe.
class PathTexts
{
public:
    void add(const QString& path);
    // The text held here equal to `path`, `path` itself when none is.
    QString shared(const QString& path) const;
    void clear();

private:
    mutable QReadWriteLock m_lock;
    QSet<QString> m_texts;
};

} // namespace osmero
} // namespace bvo
