/*
 * Gathers the paths beside the game folder that one run may touch and judges whether it may touch
 * them. take() fills the set from the target's tree and, where needed, from the installed
 * version's; accepted() and entries() only read that set, so take() has to come first.
 */
#include "update/BesideEntries.h"

#include "update/ModificationPlan.h"

#include <bvo/osmero/Project.h>
#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

BesideEntries::BesideEntries(const Project& project, RemoteProject& remote) : m_project(project), m_remote(remote)
{
}

bool BesideEntries::withRootsRights(const Project& project)
{
    return project.rights().isRoot() || project.installedAsRoot();
}

bool BesideEntries::recorded(const Project& project)
{
    const ProjectTree& tree = project.tree();
    const ProjectNode* up = tree.isNull() ? nullptr : tree.root()->child(QStringLiteral(".."));
    return up && up->firstChild();
}

bool BesideEntries::take(const RemoteProject::Update& update)
{
    const quint16 os = quint16(m_project.installedOs());
    m_paths = ModificationPlan::besidePaths(update.tree, os);
    const bvo::VersionNumber installed = m_project.version();
    // An invalid or zero installed version leaves no tree to ask for: the target's paths then
    // stand alone, which is no failure.
    if (!withRootsRights(m_project) || !recorded(m_project) || !installed.isValid()
        || installed == bvo::VersionNumber(0))
        return true;
    // The tree of the installed version is the one taken above, so asking the center again would
    // add nothing.
    if (installed == update.version && !update.tree.isNull())
        return true;
    if (!m_remote.trees().contains(installed)) {
        BV_LOG(4, QStringLiteral("The update center publishes no tree of the installed version %1: nothing beside "
                                 "the game folder is removed for it")
                      .arg(installed.toString()));
        return true;
    }
    const NextVersionTree tree = m_remote.getTree(installed);
    // The target's paths are in the set by now: after false it is incomplete.
    if (tree.isNull())
        return false;
    m_paths += ModificationPlan::besidePaths(tree, os);
    return true;
}

bool BesideEntries::accepted(QString* refusal) const
{
    // A user's own run does what the kernel lets that user do there.
    if (m_paths.isEmpty() || !withRootsRights(m_project))
        return true;
    return m_project.rights().acceptsFolderBeside(m_project.folder(), refusal);
}

QStringList BesideEntries::entries() const
{
    return ModificationPlan::besideEntries(m_paths);
}

} // namespace osmero
} // namespace bvo
