#pragma once

#include <bvo/osmero/FileSignature.h>
#include <bvo/osmero/NextVersionNode.h>
#include <bvo/osmero/ProjectTree.h>
#include <bvo/osmero/RemoteProject.h>
#include <vornik/VersionNumber.h>

#include "update/UpdateOperation.h"
#include "update/UpdateStage.h"

#include <QList>
#include <QPair>
#include <QSet>

#include <functional>
#include <optional>

namespace bvo {
namespace osmero {

class FileUpdatePolicy;
class InternalUpdateApi;
class ModificationPlan;
class Project;

// The modification pass of an update: the operations that bring the
// installed project to the target version from where the run stands, and
// the bytes they fetch. It queues nothing itself; the caller queues what it
// returns, in order. Kept files take the target version and component in
// the installed tree as the pass goes.
class ModificationPass
{
public:
    struct Queued
    {
        UpdateOperationPtr operation; // null: an add-file operation made later
        int group; // -1: the group of the operation's type
        // An add-file operation is made only when the queue has room for it
        // (one a file, they would all be held from the start otherwise),
        // from its input, which the queue holds until then.
        FileSignature laterInput;
        std::function<UpdateOperation*(const FileSignature& input)> makeLater;
    };
    struct Result
    {
        QList<Queued> operations;
        // Files to fetch whose component a script put in a group of its own.
        QList<QPair<FileSignature, int>> inputGroups;
        quint64 neededSize = 0;
        // False: the update must stop, the engine error says why; the
        // operations found until then are still given.
        bool ok = true;
    };

    // `api` is not owned and must outlive the operations returned.
    // `besideNamedByCenter`: with root's rights, the paths beside the
    // project that the update center's trees name (ModificationPlan::Context).
    ModificationPass(InternalUpdateApi* api, const RemoteProject::Update& update,
                     const std::optional<QSet<QString>>& besideNamedByCenter = std::nullopt);

    // The installed tree without every file that no longer matches the
    // disk (missing, or another size or date).
    static ProjectTree treeOnDisk(const Project& project);
    // Lets the resources manager take files already on disk, in `project`
    // and the additional caches: those of `disk` and those of the target
    // each directory holds.
    void createLazyCaches(const Project& project, const ProjectTree& disk) const;

    // The whole pass against `disk`, the tree on disk: the back-up until
    // one has ended, the patches' resources, the files, the disk space
    // check, then the scripts of the phases not passed yet.
    Result run(const ProjectTree& disk, UpdateStage stage, bool uninstall) const;
    // The comparison of the target tree with the installed tree and the
    // tree on disk under the policy: one operation per file that changes;
    // none, and not ok, when a path it would write, move or remove is
    // refused on disk.
    Result compare(const ProjectTree& installed, const ProjectTree& disk, const NextVersionTree& target,
                   const bvo::VersionNumber& version, const FileUpdatePolicy& policy) const;

private:
    // False, with the update error naming each refusal once, when a path
    // that `plan` writes, moves or removes would be refused on disk now.
    // `missing`: the tree paths of removals whose files are not on disk.
    bool allowedOnDisk(const ModificationPlan& plan, quint16 os, const QSet<QString>& missing) const;
    // False, with error 145 set, when the disk cannot take `needed` bytes
    // more than `disk` holds.
    bool enoughSpace(quint64 needed, const ProjectTree& disk, bool preInstallation) const;

    InternalUpdateApi* m_api; // not owned
    RemoteProject::Update m_update;
    std::optional<QSet<QString>> m_besideNamedByCenter;
};

} // namespace osmero
} // namespace bvo
