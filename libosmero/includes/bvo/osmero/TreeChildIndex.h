#pragma once

#include <QHash>
#include <QString>

#include <cstddef>
#include <vector>

namespace bvo {

// The children of one tree node by name, so that finding one among many
// siblings costs the same whatever their number. An open-addressing table
// (linear probing, at most half full) of child pointers; it holds the first
// child, in child order, of each name, and reads the names from the children
// themselves. The node tells it of every child it links and unlinks; a
// child's name must not change while it is a child.
template <class T>
class TreeChildIndex
{
public:
    // Indexes `first` and its next siblings, in child order.
    explicit TreeChildIndex(T* first)
    {
        m_slots.resize(std::size_t(1) << m_bits);
        for (T* c = first; c; c = c->nextSibling())
            added(c);
    }

    // The first child, in child order, named `name`; none when there is none.
    T* find(const QString& name) const
    {
        for (std::size_t i = home(name);; i = next(i)) {
            T* c = m_slots[i];
            if (!c || c->name() == name)
                return c;
        }
    }

    // `child` was appended to the node: indexed unless an earlier sibling
    // has its name.
    void added(T* child)
    {
        const QString name = child->name();
        std::size_t i = home(name);
        for (; m_slots[i]; i = next(i)) {
            if (m_slots[i]->name() == name) {
                ++m_namesakes;
                return;
            }
        }
        m_slots[i] = child;
        if (++m_count * 2 > int(m_slots.size()))
            grow();
    }

    // `child` is about to be unlinked from the node (its sibling links still
    // hold): a later namesake, if any, takes its place.
    void removing(T* child)
    {
        const QString name = child->name();
        std::size_t i = home(name);
        while (m_slots[i] && m_slots[i] != child)
            i = next(i);
        if (!m_slots[i]) {
            --m_namesakes; // an earlier sibling has its name
            return;
        }
        erase(i);
        --m_count;
        if (m_namesakes == 0)
            return;
        // Only a tree read with repeated names gets here.
        for (T* c = child->nextSibling(); c; c = c->nextSibling()) {
            if (c->name() == name) {
                --m_namesakes;
                added(c);
                return;
            }
        }
    }

private:
    // Qt's string hash differs little between names that differ little
    // (file1, file2): its bits are spread before they pick a slot, or the
    // entries would crowd into long runs.
    std::size_t home(const QString& name) const
    {
        return std::size_t((quint64(qHash(name)) * Q_UINT64_C(0x9E3779B97F4A7C15)) >> (64 - m_bits));
    }
    std::size_t next(std::size_t i) const { return (i + 1) & (m_slots.size() - 1); }

    void grow()
    {
        ++m_bits;
        std::vector<T*> previous(std::size_t(1) << m_bits, nullptr);
        m_slots.swap(previous); // now the larger table, empty
        for (T* c : previous) {
            if (!c)
                continue;
            std::size_t i = home(c->name());
            while (m_slots[i])
                i = next(i);
            m_slots[i] = c;
        }
    }

    // Empties slot `hole` and moves back the later entries of its run that
    // could not sit before it, so that every entry stays reachable from its
    // home slot without tombstones.
    void erase(std::size_t hole)
    {
        m_slots[hole] = nullptr;
        for (std::size_t j = next(hole); m_slots[j]; j = next(j)) {
            const std::size_t h = home(m_slots[j]->name());
            const bool reachable = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
            if (reachable)
                continue;
            m_slots[hole] = m_slots[j];
            m_slots[j] = nullptr;
            hole = j;
        }
    }

    int m_bits = 3;
    std::vector<T*> m_slots; // 2 ^ m_bits of them; none marks a free slot
    int m_count = 0;
    int m_namesakes = 0; // children whose name an earlier sibling has
};

} // namespace bvo
