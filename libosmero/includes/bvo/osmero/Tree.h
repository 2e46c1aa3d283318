#pragma once

#include <bvo/osmero/TreeNode.h>

#include <QSharedPointer>
#include <QString>

namespace bvo {

// A tree of T nodes (T derives from TreeNode<T>). Copies share the root:
// the nodes go when the last tree holding the root goes.
template <class T>
class Tree
{
public:
    using recurse_iterator = typename TreeNode<T>::recurse_iterator;
    using const_recurse_iterator = typename TreeNode<T>::const_recurse_iterator;

    Tree() = default;
    // Takes ownership of `root`; a null root gives an empty tree.
    explicit Tree(T* root) : m_root(root) {}
    virtual ~Tree() = default;

    T* root() const { return m_root.data(); }
    bool isNull() const { return m_root.isNull(); }

    // The node at a tree path: the empty path (or the root's own name) is
    // the root; otherwise the names below the root, first match per level.
    T* find(const QString& path) const
    {
        if (!m_root)
            return nullptr;
        if (path.isEmpty() || path == m_root->name())
            return m_root.data();
        QStringList names = bv_path_to_nodes_list(path);
        return m_root->find(names);
    }

    // Removes the node at a tree path with its subtree; never the root.
    bool remove(const QString& path) const
    {
        if (!m_root)
            return false;
        QStringList names = bv_path_to_nodes_list(path);
        return m_root->remove(names);
    }

    // Pre-order over the whole tree.
    recurse_iterator begin() { return recurse_iterator(m_root.data()); }
    recurse_iterator end() { return recurse_iterator(); }
    const_recurse_iterator begin() const { return const_recurse_iterator(m_root.data()); }
    const_recurse_iterator end() const { return const_recurse_iterator(); }

private:
    QSharedPointer<T> m_root;
};

} // namespace bvo
