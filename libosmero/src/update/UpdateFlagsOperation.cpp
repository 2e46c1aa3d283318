#include "update/UpdateFlagsOperation.h"

#include "local/FileActions.h"
#include "update/InternalUpdateApi.h"

#include <bvo/osmero/ProjectNode.h>

#include <QFileInfo>

namespace bvo {
namespace osmero {

UpdateFlagsOperation::UpdateFlagsOperation(InternalUpdateApi* api, const ProjectNode& node,
                                           _ProjectNodeBase::FileAttributes flags)
    : UpdateOperation(api, AddFile)
    , m_node(node.toInfo())
    , m_pathOnDisk(node.pathOnDisk())
{
    m_node.flags = flags;
    addInput(FileSignature(m_node.path, m_node.hash));
}

QString UpdateFlagsOperation::toString() const
{
    return QStringLiteral("Setting flags ") + (inputs().isEmpty() ? QString() : inputs().begin()->path());
}

bool UpdateFlagsOperation::doExecute()
{
    const QString target = projectFilePath(m_pathOnDisk);
    if (target.isEmpty())
        return false;
    bool there = false;
    if (!lookAt(m_pathOnDisk, target, bvo::PathWalk::FollowLast, &there))
        return false;
    const bool executable = m_node.flags.testFlag(_ProjectNodeBase::FileIsExecutable);
    // A file this process may not change goes through the service whatever
    // the installation.
    FileActions& files = QFileInfo(target).isWritable() ? api()->files() : api()->elevatedFiles();
    // Both ways: the attribute may have been taken away. What the disk
    // refuses is not checked, but a refusal of the path, or the service's,
    // is an error.
    if (!files.setExecutable(target, executable)
        && (refusedPath(files, m_pathOnDisk)
            || (files.isElevated() && refused(files, QStringLiteral("set the attributes of ") + target))))
        return false;
    if (m_node.flags.testFlag(_ProjectNodeBase::FileIsHidden))
        files.setHidden(target, true);
    api()->updateNode(m_node);
    return true;
}

} // namespace osmero
} // namespace bvo
