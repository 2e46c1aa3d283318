/*
 * Decides, file by file, what an update fetches, re-flags or removes, from the installed tree, the
 * tree on disk, the target and the user's policy. make() walks the target first and notes the
 * installed nodes it accounts for, then walks the installed tree to remove the rest; the second
 * walk depends on what the first one recorded. The disk is not touched, but kept nodes of the
 * installed tree are updated in place. besidePaths() and besideEntries() serve the files that lie
 * next to the project folder.
 */
#include "update/ModificationPlan.h"

#include "local/FileUpdatePolicy.h"

#include <vornik/Logger.h>
#include <vornik/PathGate.h>

namespace bvo {
namespace osmero {

namespace {

// Whether a file that the update changes, or that was modified on disk, or
// both, is fetched again under `policy`.
bool fetchedUnder(FileUpdatePolicy::Policy policy, bool changed, bool modified)
{
    // Called only for a file that is changed or modified, which is why the first two policies need
    // no test. With the same digest installed and targeted but another on disk, Restore fetches
    // and RestoreIfPatched leaves the file alone.
    switch (policy) {
    case FileUpdatePolicy::Restore:
    case FileUpdatePolicy::NeverRemove:
        return true;
    case FileUpdatePolicy::RestoreIfPatched:
        return changed;
    case FileUpdatePolicy::KeepIfModified:
        return changed && !modified;
    default:
        return false;
    }
}

// Hidden is no attribute every system keeps, and extra is the engine's own.
_ProjectNodeBase::FileAttributes appliedFlags(_ProjectNodeBase::FileAttributes flags)
{
    return flags & ~(_ProjectNodeBase::FileAttributes(_ProjectNodeBase::FileIsHidden)
                     | _ProjectNodeBase::FileIsExtra);
}

bool isBeside(const QString& pathOnDisk)
{
    return pathOnDisk.startsWith(QLatin1String("../"));
}

ModificationPlan::Change makeChange(ModificationPlan::Change::Kind kind, const NextVersionNode* target,
                                    ProjectNode* installed, const QString& path)
{
    ModificationPlan::Change change;
    change.kind = kind;
    change.target = target;
    change.installed = installed;
    change.path = path;
    return change;
}

// The folder that holds `path`, empty at the top.
QString parentPath(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

} // namespace

QSet<QString> ModificationPlan::besidePaths(const NextVersionTree& tree, quint16 os)
{
    QSet<QString> paths;
    if (tree.isNull())
        return paths;
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        const QString path = it->pathOnDisk(os);
        if (isBeside(path))
            paths.insert(path);
    }
    return paths;
}

QStringList ModificationPlan::besideEntries(const QSet<QString>& paths)
{
    QSet<QString> names;
    for (const QString& path : paths) {
        if (!isBeside(path))
            continue;
        // "../Common/maps/a.bin" loses its first three characters and is cut at the next slash,
        // which gives "Common". Many files under one entry give one name.
        const QString name = path.mid(3).section(QLatin1Char('/'), 0, 0);
        if (bvo::PathGate::checkName(name) == bvo::PathGate::Accepted)
            names.insert(name);
    }
    // A set has no stable order; sorting gives the same list for the same paths.
    QStringList sorted = names.values();
    sorted.sort();
    return sorted;
}

ModificationPlan ModificationPlan::make(const ProjectTree& installed, const ProjectTree& disk,
                                        const NextVersionTree& target, const bvo::VersionNumber& version,
                                        const FileUpdatePolicy& policy, const Context& context)
{
    ModificationPlan plan;
    // Installed nodes that a target file stands for. A new file inserts null here, which is
    // harmless: the second walk looks up real nodes only.
    QSet<const ProjectNode*> seen;
    // By path on disk: the files written, and the folders that hold them.
    QSet<QString> written;
    QSet<QString> holdingWritten;
    for (auto it = target.begin(); it != target.end(); ++it) {
        const NextVersionNode* node = &*it;
        if (!node->isFile() || (node->targetOs() & context.installedOs) == 0)
            continue;
        const QString path = node->isRoot() ? QString() : node->pathOnDisk(quint16(context.installedOs));
        ProjectNode* current = installed.find(path);
        const ProjectNode* onDisk = disk.find(path);
        // Leaving before the node is marked as seen is what lets the second walk remove the files
        // of a component that is no longer activated.
        if (!context.activatedComponents.contains(node->component()))
            continue;
        const bool changed = !current || current->hash() != node->hash();
        // A file absent from `disk` counts as modified, which includes those that treeOnDisk()
        // dropped for their size or date.
        const bool modified = !onDisk || (current && onDisk->hash() != current->hash());

        bool fetch = false;
        if (changed || modified) {
            fetch = fetchedUnder(policy.policy(path), changed, modified);
            if (!fetch)
                BV_LOG(1, QStringLiteral("The file %1 will not be restored due to custom update policy")
                              .arg(node->path()));
        }
        if (fetch) {
            plan.neededSize += node->size();
            if (context.preInstallation)
                plan.prefetch.insert(FileSignature(node->path(), node->hash()));
            else
                plan.changes.append(makeChange(Change::Fetch, node, current, node->path()));
            if (!context.preInstallation) {
                written.insert(path);
                // For "data/maps/a.bin" this records "data/maps" and "data", so that an installed
                // file with either name is known to be in the way.
                for (QString folder = parentPath(path); !folder.isEmpty(); folder = parentPath(folder))
                    holdingWritten.insert(folder);
            }
        } else if (current && !context.preInstallation) {
            // A file that is kept, even one that the policy holds back, takes the target version,
            // but its recorded digest is left as it is.
            current->setVersion(version);
            if (current->componentName() != node->component())
                current->setComponentName(node->component());
            if (onDisk && appliedFlags(onDisk->flags()) != appliedFlags(node->flags()))
                plan.changes.append(makeChange(Change::UpdateFlags, node, current, current->path()));
        }
        // Marked whether fetched or kept: a file that the policy spares must not be taken for a
        // leftover below.
        seen.insert(current);
    }

    const bool removalAllowed = context.removalAllowed && !context.preInstallation;
    for (auto it = installed.begin(); it != installed.end(); ++it) {
        ProjectNode* node = const_cast<ProjectNode*>(&*it); // the tree shares its nodes
        if (!node->isFile() || seen.contains(node) || node->flags().testFlag(_ProjectNodeBase::FileIsExtra))
            continue;
        const QString onDisk = node->pathOnDisk();
        // Root removes nothing beside the game on the word of a record its
        // owner may write.
        if (removalAllowed && context.besideNamedByCenter && isBeside(onDisk)
            && !context.besideNamedByCenter->contains(onDisk)) {
            plan.besideNotNamed.append(onDisk);
            continue;
        }
        if (removalAllowed && policy.policy(onDisk) != FileUpdatePolicy::NeverRemove) {
            Change removal = makeChange(Change::Remove, nullptr, node, node->path());
            // A file where the target has a folder, or a file of a folder
            // where the target has a file.
            removal.beforeWrites = holdingWritten.contains(onDisk);
            // With "data/a.txt" installed and a file "data" written by the target, the parent
            // "data" is found in `written`, and the removal must come first. The walk up ends at
            // the first match or at the top.
            for (QString folder = parentPath(onDisk); !removal.beforeWrites && !folder.isEmpty();
                 folder = parentPath(folder))
                removal.beforeWrites = written.contains(folder);
            if (removal.beforeWrites)
                plan.removedBeforeWrites.insert(onDisk);
            plan.changes.append(removal);
        } else {
            BV_LOG(1, QStringLiteral("File %1 not scheduled for remove").arg(node->path()));
        }
    }
    return plan;
}

} // namespace osmero
} // namespace bvo
