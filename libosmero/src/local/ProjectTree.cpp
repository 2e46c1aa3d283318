/*
 * Sums the sizes of the nodes the tree's iteration visits, in 64 bits.
 */
#include <bvo/osmero/ProjectTree.h>

namespace bvo {
namespace osmero {

quint64 ProjectTree::totalSize() const
{
    quint64 total = 0;
    for (auto it = begin(); it != end(); ++it)
        total += it->size();
    return total;
}

} // namespace osmero
} // namespace bvo
