#include <bvo/osmero/ProjectNode.h>

#include <vornik/Path.h>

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

bool ProjectNode::isValidName(const QString& name, bool directlyBelowRoot)
{
    if (name.isEmpty() || name == QLatin1String("."))
        return false;
    if (name == QLatin1String(".."))
        return directlyBelowRoot;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\n') || c == QLatin1Char('|') || c.isNull())
            return false;
    }
    return true;
}

bool ProjectNode::isConfinedPath(const QString& path)
{
    const QStringList names = bvo::bv_path_to_nodes_list(path);
    for (int i = 0; i < names.size(); ++i) {
        if (!isValidName(names.at(i), i == 0))
            return false;
    }
    return true;
}

} // namespace osmero
} // namespace bvo
