#pragma once

#include <bvo/osmero/RemoteProject.h>

#include <QSet>
#include <QString>
#include <QStringList>

namespace bvo {
namespace osmero {

class Project;

// The entries beside the game folder that one run may add, change or
// remove: what the update center's trees name there, never what the game's
// record alone names, which its owner writes. A run whose file work has
// root's rights (its own, or osmero-service's) acts there only in the
// folder that holds the game folder as its load opened it, while that
// folder is the game owner's (RunRights::acceptsFolderBeside); otherwise
// they are refused before anything changes.
class BesideEntries
{
public:
    // `project` and `remote` outlive the value.
    BesideEntries(const Project& project, RemoteProject& remote);

    // Whether the run's file work has root's rights: root's own run, or one
    // through osmero-service.
    static bool withRootsRights(const Project& project);
    // Whether the game's record keeps files beside the game folder: they
    // are recorded below a top-level "..".
    static bool recorded(const Project& project);

    // Takes what `update`'s tree names beside the game folder and, with
    // root's rights, what the center's tree of the installed version names
    // there, asked only when the game's record names anything there (a
    // version the center publishes no tree of names nothing). False when
    // the center failed to send that tree (its error says why).
    bool take(const RemoteProject::Update& update);
    // Whether the run may act on those entries; false with why not, naming
    // the folder that holds the game folder and whose it is.
    bool accepted(QString* refusal) const;

    // The paths on disk taken ("../" first).
    QSet<QString> paths() const { return m_paths; }
    // The entries those paths lead to in the folder beside the game.
    QStringList entries() const;

private:
    const Project& m_project;
    RemoteProject& m_remote;
    QSet<QString> m_paths;
};

} // namespace osmero
} // namespace bvo
