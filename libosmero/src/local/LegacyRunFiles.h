#pragma once

#include <QString>

namespace bvo {
namespace osmero {

class Project;

// The marker and the node journal that earlier builds left in the per-user
// cache: one of each per project in the cache directory itself, whatever
// the game folder; later one of each per folder, below "folders/" and a
// digest of the folder's path. They belong to a game on disk: a folder
// whose own saved settings say that an update of it began and did not
// complete and that holds no record of its own in its system directory (a folder of that path for the later kind, the first such
// folder to run an update for the earlier), or whose own marker says that
// its run took them up. Nothing else reads them, and reading moves
// nothing: the run that takes them up removes them once a save holds what
// they held, and a run on the folder of their path that does not take them
// up (a fresh install where the folder went, an empty folder, another
// install) removes them at its first save.
class LegacyRunFiles
{
public:
    // What is left for `project`'s folder; empty when nothing is.
    static LegacyRunFiles of(const Project& project);

    bool isEmpty() const { return m_marker.isEmpty() && m_journal.isEmpty(); }
    // The folder's game takes them up.
    bool belongsToFolder() const { return m_belongs; }
    // Left for the folder's path: below "folders/", or naming the folder.
    bool namesFolder() const { return m_namesFolder; }
    // Each empty when it is not there.
    QString markerPath() const { return m_marker; }
    QString journalPath() const { return m_journal; }

    // Removes both, and the folder's own directory of them with all it holds.
    void remove() const;

private:
    QString m_marker;
    QString m_journal;
    QString m_directory; // the folder's own directory, for the later kind
    bool m_belongs = false;
    bool m_namesFolder = false;
};

} // namespace osmero
} // namespace bvo
