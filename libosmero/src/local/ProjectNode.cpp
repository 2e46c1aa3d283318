/*
 * Builds directory nodes, turns a node into its flat record, and decides which names and paths may
 * enter the tree. The two checks share one rule: the path gate must accept the text, it must hold
 * no "|", and ".." may stand at the top level alone.
 */
#include <bvo/osmero/ProjectNode.h>

#include <vornik/PathGate.h>

namespace bvo {
namespace osmero {

ProjectNode* ProjectNode::createDirectory(const QString& name)
{
    // The node has no parent yet: the caller owns it until it adds it to a tree.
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
    if (name == QLatin1String(".."))
        return directlyBelowRoot;
    return bvo::PathGate::checkName(name) == bvo::PathGate::Accepted && !name.contains(QLatin1Char('|'));
}

bool ProjectNode::isConfinedPath(const QString& path)
{
    if (path.isEmpty() || path == QLatin1String(".."))
        return true;
    // One leading "../" is taken off: "../a/b" is checked as "a/b", while "../../a" still goes to
    // the gate as "../a".
    const QString below = path.startsWith(QLatin1String("../")) ? path.mid(3) : path;
    return bvo::PathGate::check(below) == bvo::PathGate::Accepted && !below.contains(QLatin1Char('|'));
}

} // namespace osmero
} // namespace bvo
