#pragma once

#include <bvo/osmero/TreeChildIndex.h>
#include <vornik/Path.h>

#include <QString>
#include <QStringList>

#include <memory>

namespace bvo {

// A node of an intrusive tree. T is the concrete node class: it derives from
// TreeNode<T> and offers `QString name() const`. Children keep their
// insertion order and a node owns its children: destroying a node destroys
// its whole subtree. A node with many children indexes them by name, so
// that finding one costs the same in a folder of any size; a node's name
// must therefore not change while it is a child.
template <class T>
class TreeNode
{
public:
    // Below this many children a lookup reads their names one by one.
    static constexpr int IndexedFrom = 32;

    class iterator_base;
    class const_iterator_base;
    class iterator;
    class const_iterator;
    class recurse_iterator;
    class const_recurse_iterator;

    TreeNode() = default;
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;

    virtual ~TreeNode()
    {
        T* c = m_firstChild;
        while (c) {
            T* next = c->m_nextSibling;
            delete c;
            c = next;
        }
    }

    T* parentNode() const { return m_parent; }
    T* nextSibling() const { return m_nextSibling; }
    T* previousSibling() const { return m_previousSibling; }
    T* firstChild() const { return m_firstChild; }
    T* lastChild() const { return m_lastChild; }
    int childrenCount() const { return m_childrenCount; }
    bool isRoot() const { return m_parent == nullptr; }

    // Appends a fresh node (no parent, no siblings) as the last child; this
    // node owns it from now on.
    void addChild(T* child)
    {
        ++m_childrenCount;
        child->m_parent = self();
        if (m_lastChild) {
            m_lastChild->m_nextSibling = child;
            child->m_previousSibling = m_lastChild;
        } else {
            m_firstChild = child;
        }
        m_lastChild = child;
        if (m_index)
            m_index->added(child);
        else if (m_childrenCount >= IndexedFrom)
            m_index.reset(new TreeChildIndex<T>(m_firstChild));
    }

    // Unlinks a child without destroying it; the caller owns it afterwards.
    void detachChild(T* child)
    {
        if (!child || child->m_parent != self())
            return;
        if (m_index)
            m_index->removing(child);
        if (child->m_previousSibling)
            child->m_previousSibling->m_nextSibling = child->m_nextSibling;
        if (child->m_nextSibling)
            child->m_nextSibling->m_previousSibling = child->m_previousSibling;
        if (m_firstChild == child)
            m_firstChild = child->m_nextSibling;
        if (m_lastChild == child)
            m_lastChild = child->m_previousSibling;
        child->m_parent = nullptr;
        child->m_nextSibling = nullptr;
        child->m_previousSibling = nullptr;
        --m_childrenCount;
    }

    // Unlinks a child and destroys it with its subtree.
    void deleteChild(T* child)
    {
        if (!child || child->m_parent != self())
            return;
        detachChild(child);
        delete child;
    }

    // The first child, in child order, whose name equals `name` exactly.
    T* child(const QString& name) const
    {
        if (m_index)
            return m_index->find(name);
        for (T* c = m_firstChild; c; c = c->m_nextSibling) {
            if (c->name() == name)
                return c;
        }
        return nullptr;
    }

    // Follows the names down from this node, consuming the list; an empty
    // list gives this node itself.
    T* find(QStringList& names) const
    {
        const T* n = self();
        while (n && !names.isEmpty())
            n = n->child(names.takeFirst());
        return const_cast<T*>(n);
    }

    // Removes the node the names lead to, with its subtree; never this node.
    bool remove(QStringList& names)
    {
        if (names.isEmpty())
            return false;
        T* c = child(names.takeFirst());
        if (!c)
            return false;
        if (names.isEmpty()) {
            deleteChild(c);
            return true;
        }
        return c->remove(names);
    }

    // The names below the root down to this node, joined by "/"; the root's
    // own name is never part of it.
    QString path() const
    {
        if (!m_parent)
            return QString();
        const QString parentPath = m_parent->path();
        if (parentPath.isEmpty())
            return self()->name();
        return parentPath / self()->name();
    }

    iterator begin() { return iterator(m_firstChild); }
    iterator end() { return iterator(); }
    const_iterator begin() const { return const_iterator(m_firstChild); }
    const_iterator end() const { return const_iterator(); }

    class iterator_base
    {
    public:
        iterator_base(T* node = nullptr) : m_node(node) {}
        virtual ~iterator_base() = default;
        T& operator*() const { return *m_node; }
        T* operator->() const { return m_node; }
        T* node() const { return m_node; }
        bool operator!=(const iterator_base& other) const { return m_node != other.m_node; }
        bool operator==(const iterator_base& other) const { return m_node == other.m_node; }

    protected:
        T* m_node;
    };

    class const_iterator_base
    {
    public:
        const_iterator_base(const T* node = nullptr) : m_node(node) {}
        const_iterator_base(const iterator_base& other) : m_node(other.node()) {}
        virtual ~const_iterator_base() = default;
        const T& operator*() const { return *m_node; }
        const T* operator->() const { return m_node; }
        const T* node() const { return m_node; }
        bool operator!=(const const_iterator_base& other) const { return m_node != other.m_node; }
        bool operator==(const const_iterator_base& other) const { return m_node == other.m_node; }

    protected:
        const T* m_node;
    };

    // Walks the children of one node.
    class iterator : public iterator_base
    {
    public:
        iterator(T* node = nullptr) : iterator_base(node) {}
        iterator& operator++()
        {
            if (this->m_node)
                this->m_node = this->m_node->nextSibling();
            return *this;
        }
    };

    class const_iterator : public const_iterator_base
    {
    public:
        const_iterator(const T* node = nullptr) : const_iterator_base(node) {}
        const_iterator(const iterator_base& other) : const_iterator_base(other) {}
        const_iterator& operator++()
        {
            if (this->m_node)
                this->m_node = this->m_node->nextSibling();
            return *this;
        }
    };

    // Pre-order walk from a node: its subtree, the subtrees of its later
    // siblings, then its parent, then the end. Needs no stack.
    class recurse_iterator : public iterator_base
    {
    public:
        recurse_iterator(T* node = nullptr)
            : iterator_base(node), m_stop(node ? node->parentNode() : nullptr)
        {
        }
        recurse_iterator& operator++()
        {
            this->m_node = TreeNode::recurseStep(this->m_node, m_stop);
            return *this;
        }

    private:
        T* m_stop;
    };

    class const_recurse_iterator : public const_iterator_base
    {
    public:
        const_recurse_iterator(const T* node = nullptr)
            : const_iterator_base(node), m_stop(node ? node->parentNode() : nullptr)
        {
        }
        const_recurse_iterator(const const_iterator_base& other)
            : const_iterator_base(other), m_stop(other.node() ? other.node()->parentNode() : nullptr)
        {
        }
        const_recurse_iterator& operator++()
        {
            this->m_node = TreeNode::recurseStep(this->m_node, m_stop);
            return *this;
        }

    private:
        const T* m_stop;
    };

private:
    T* self() { return static_cast<T*>(this); }
    const T* self() const { return static_cast<const T*>(this); }

    template <class N>
    static N* recurseStep(N* current, N* stop)
    {
        if (!current || current == stop)
            return nullptr;
        if (current->firstChild())
            return current->firstChild();
        if (current->nextSibling())
            return current->nextSibling();
        for (;;) {
            current = current->parentNode();
            if (current == stop || !current)
                return current;
            if (current->nextSibling())
                return current->nextSibling();
        }
    }

    T* m_parent = nullptr;
    T* m_nextSibling = nullptr;
    T* m_previousSibling = nullptr;
    T* m_firstChild = nullptr;
    T* m_lastChild = nullptr;
    int m_childrenCount = 0;
    std::unique_ptr<TreeChildIndex<T>> m_index; // from IndexedFrom children on
};

} // namespace bvo
