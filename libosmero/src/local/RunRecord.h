#pragma once

#include "local/LegacyRunFiles.h"
#include "local/UpdateMarker.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace bvo {
namespace osmero {

class Project;
class ProjectTree;

// What an update that did not complete left for its game folder, as it is
// on disk: its marker and its node journal in the folder's system
// directory, so that they go wherever the folder goes, a copy of the
// folder has its own and a new folder at the old place has none; the
// journal an earlier build kept in this user's cache for a run that wrote
// the game through the service, under the identity the marker holds; or
// what an earlier build left in the cache (LegacyRunFiles). Reading it
// changes nothing.
class RunRecord
{
public:
    explicit RunRecord(const Project& project);

    // The folder's marker, or the earlier build's one it takes up.
    UpdateMarker marker() const { return m_marker; }
    // Reads what the journals recorded over `tree`, the saved tree, oldest
    // journal first; moves and removes nothing: a check changes nothing on
    // disk.
    void replayOver(ProjectTree& tree) const;
    // A digest of the saved tree and of the record: another run that
    // changed the project changed it.
    QByteArray stamp() const;
    // The first of its files that stands there but may not be read (a
    // FIFO, a link, one another user may write), named with why; empty
    // when there is none.
    QString refusal() const { return m_refusal; }

private:
    // The journals to replay, oldest first.
    QStringList journals() const;
    UpdateMarker readMarker(const QString& path);

    const Project& m_project;
    QString m_refusal;
    QString m_tree;
    QString m_markerPath;
    UpdateMarker m_marker;
    QString m_journal;    // in the system directory
    QString m_runJournal; // an earlier build's, in this user's cache, of the marker's run
    LegacyRunFiles m_legacy;
};

} // namespace osmero
} // namespace bvo
