#pragma once

#include <bvo/osmero/FileSignature.h>
#include <bvo/osmero/NextVersionNode.h>
#include <bvo/osmero/ProjectTree.h>
#include <vornik/VersionNumber.h>

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace bvo {
namespace osmero {

class FileUpdatePolicy;

// What an update must change, file by file: the target tree walked against
// the installed tree and the tree on disk under the file update policy.
// Kept files take the target version and component in the installed tree
// as the plan is made; nothing else is touched.
class ModificationPlan
{
public:
    struct Change
    {
        enum Kind { Fetch, UpdateFlags, Remove };
        Kind kind = Fetch;
        const NextVersionNode* target = nullptr; // Fetch
        ProjectNode* installed = nullptr;        // UpdateFlags
        QString path;                            // tree path
        // Remove: what it removes stands where a file of the target goes (a
        // file where a folder comes, a file of a folder that a file
        // replaces), so it must go before any file is written. The folders
        // it leaves go with the file that replaces them.
        bool beforeWrites = false;
    };

    struct Context
    {
        int installedOs = 0;
        QSet<QByteArray> activatedComponents;
        // Fetch into the caches only: nothing installed, changed or removed.
        bool preInstallation = false;
        bool removalAllowed = true;
        // With root's rights, the paths on disk beside the project ("../"
        // first) that the update center's trees name: the only ones there
        // where an installed file is removed. The game's record names what
        // its owner wrote. Unset for a run with a user's rights, which the
        // kernel bounds.
        std::optional<QSet<QString>> besideNamedByCenter;
    };

    static ModificationPlan make(const ProjectTree& installed, const ProjectTree& disk, const NextVersionTree& target,
                                 const bvo::VersionNumber& version, const FileUpdatePolicy& policy,
                                 const Context& context);
    // The paths on disk for `os` beside the project ("../" first) that a
    // tree of the update center names, folders included.
    static QSet<QString> besidePaths(const NextVersionTree& tree, quint16 os);
    // The entries beside the project directory that those paths lead
    // through: for each, the name that follows "../". Sorted, each once.
    static QStringList besideEntries(const QSet<QString>& paths);

    // Fetches and attribute updates in the target tree's order, then
    // removals in the installed tree's order. Empty in pre-installation.
    QList<Change> changes;
    // The paths on disk of the removals that go before any write.
    QSet<QString> removedBeforeWrites;
    // Installed files beside the project (paths on disk) that only the
    // game's record names, with root's rights: left where they are, their
    // nodes kept. In the installed tree's order.
    QStringList besideNotNamed;
    // Pre-installation: the files to fetch into the caches.
    QSet<FileSignature> prefetch;
    // Sum of the target sizes of every file to fetch.
    quint64 neededSize = 0;
};

} // namespace osmero
} // namespace bvo
