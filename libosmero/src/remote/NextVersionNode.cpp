/*
 * Finds a node's path on disk by operating system.
 */
#include <bvo/osmero/NextVersionNode.h>

namespace bvo {
namespace osmero {

NextVersionNode::NextVersionNode(NodeType type) : m_nodeType(type)
{
}

NextVersionNode::~NextVersionNode() = default;

QString NextVersionNode::pathOnDisk(quint16 os) const
{
    // The first entry whose key matches `os` wins; without one, the general path() is used.
    for (auto it = m_pathOnDisk.cbegin(); it != m_pathOnDisk.cend(); ++it) {
        if (bvo::bitflags::isSet(it.key(), os))
            return it.value();
    }
    return path();
}

} // namespace osmero
} // namespace bvo
