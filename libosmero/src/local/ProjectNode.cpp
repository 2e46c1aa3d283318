#include "local/ProjectNode.h"

namespace bvo {
namespace osmero {

ProjectNode* ProjectNode::createDirectory(const QString& name)
{
    auto* node = new ProjectNode;
    node->setName(name);
    node->setIsFile(false);
    return node;
}

QString ProjectNode::pathOnDisk() const
{
    return m_pathOnDisk.isEmpty() ? path() : m_pathOnDisk;
}

ProjectNodeInfo ProjectNode::toInfo() const
{
    ProjectNodeInfo info;
    info.path = path();
    info.type = m_isFile ? 1 : 2;
    info.size = m_size;
    info.modificationDate = m_modificationDate;
    info.flags = m_flags;
    info.hash = m_hash;
    info.version = m_version;
    info.component = m_componentName;
    return info;
}

} // namespace osmero
} // namespace bvo
