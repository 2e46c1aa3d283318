#pragma once

#include <bvo/osmero/OsmeroApi.h>

#include <QMutex>
#include <QString>

namespace bvo {
namespace osmero {

// Moves files that an update replaces out of the way, into one directory
// that the next update road deletes as a whole. Files there are named by a
// random decimal number.
class DelayedFileRemoveManager
{
public:
    // `api` gives the elevated operations; nothing on disk is touched here.
    DelayedFileRemoveManager(const OsmeroApi& api, const QString& directory);

    QString directory() const { return m_directory; }

    // Moves the file at the absolute `path` into the directory under a name
    // not used there yet, creating the directory when needed; with
    // `allowElevation` a plain move that fails is tried again through the
    // elevated operations. True when the file was moved. Callable from any
    // thread.
    bool removeLater(const QString& path, bool allowElevation);
    // Deletes the directory with everything in it, through the elevated
    // operations when a plain removal fails; true when it no longer exists.
    bool clean();

private:
    QMutex m_mutex; // one name choice and move at a time
    OsmeroApi m_api;
    QString m_directory;
};

} // namespace osmero
} // namespace bvo
