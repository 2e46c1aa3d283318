#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ProjectNode.h>
#include <bvo/osmero/Tree.h>

namespace bvo {
namespace osmero {

// The tree of a project's installed files; copies share the nodes.
class OSMERO_EXPORT ProjectTree : public bvo::Tree<ProjectNode>
{
public:
    ProjectTree() = default;
    // Takes ownership of `root`.
    explicit ProjectTree(ProjectNode* root) : bvo::Tree<ProjectNode>(root) {}
    ~ProjectTree() override = default;

    // Sum of every node's size, directories included.
    quint64 totalSize() const;
};

} // namespace osmero
} // namespace bvo
