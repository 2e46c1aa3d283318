#pragma once

#include <QHash>
#include <QString>

#include <cstddef>
#include <vector>

namespace bvo {

// The children of one tree node by name, so that finding one among many
// siblings costs the same whatever their number. An open-addressing table
// (linear probing, at most half full) of child pointers with the hash of
// their names; it holds the first child, in child order, of each name, and
// reads a name from its child only where the hashes agree: a child elsewhere
// in memory is not visited to be passed over, nor when the table grows. The
// node tells it of every child it links and unlinks; a child's name must not
// change while it is a child.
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
        const uint hash = qHash(name);
        for (std::size_t i = home(hash);; i = next(i)) {
            const Slot& slot = m_slots[i];
            if (!slot.child || (slot.hash == hash && slot.child->name() == name))
                return slot.child;
        }
    }

    // `child` was appended to the node: indexed unless an earlier sibling
    // has its name.
    void added(T* child)
    {
        const QString name = child->name();
        const uint hash = qHash(name);
        std::size_t i = home(hash);
        for (; m_slots[i].child; i = next(i)) {
            if (m_slots[i].hash == hash && m_slots[i].child->name() == name) {
                ++m_namesakes;
                return;
            }
        }
        m_slots[i] = Slot{child, hash};
        if (++m_count * 2 > int(m_slots.size()))
            grow();
    }

    // `child` is about to be unlinked from the node (its sibling links still
    // hold): a later namesake, if any, takes its place.
    void removing(T* child)
    {
        const QString name = child->name();
        std::size_t i = home(qHash(name));
        while (m_slots[i].child && m_slots[i].child != child)
            i = next(i);
        if (!m_slots[i].child) {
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
    std::size_t home(uint hash) const
    {
        return std::size_t((quint64(hash) * Q_UINT64_C(0x9E3779B97F4A7C15)) >> (64 - m_bits));
    }
    std::size_t next(std::size_t i) const { return (i + 1) & (m_slots.size() - 1); }

    void grow()
    {
        ++m_bits;
        std::vector<Slot> previous(std::size_t(1) << m_bits);
        m_slots.swap(previous); // now the larger table, empty
        for (const Slot& slot : previous) {
            if (!slot.child)
                continue;
            std::size_t i = home(slot.hash);
            while (m_slots[i].child)
                i = next(i);
            m_slots[i] = slot;
        }
    }

    // Empties slot `hole` and moves back the later entries of its run that
    // could not sit before it, so that every entry stays reachable from its
    // home slot without tombstones.
    void erase(std::size_t hole)
    {
        m_slots[hole] = Slot();
        for (std::size_t j = next(hole); m_slots[j].child; j = next(j)) {
            const std::size_t h = home(m_slots[j].hash);
            const bool reachable = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
            if (reachable)
                continue;
            m_slots[hole] = m_slots[j];
            m_slots[j] = Slot();
            hole = j;
        }
    }

    struct Slot
    {
        T* child = nullptr; // none marks a free slot
        uint hash = 0;      // of the child's name
    };

    int m_bits = 3;
    std::vector<Slot> m_slots; // 2 ^ m_bits of them
    int m_count = 0;
    int m_namesakes = 0; // children whose name an earlier sibling has
};

} // namespace bvo
