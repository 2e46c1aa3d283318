#pragma once

#include <vornik/Descriptor.h>

#include <QByteArray>

#include <vector>

#include <sys/types.h>

namespace bvo {

// The folders from a top one down to the one worked in, each entered by its
// name from the one above, for a walk of any depth: the few nearest the top
// stay open, and below them only the deepest does. Coming back up to a
// folder that was closed reopens it through ".." of the one left, or else by
// its names from the nearest open folder, and takes it only while it is the
// folder that was entered there (its device and inode): a folder moved
// meanwhile is never taken for another. So a stack holds at most
// KeptOpen + 1 descriptors and, per level, a name and an identity.
class FolderStack
{
public:
    // The levels below the top that stay open, the top's own included.
    static constexpr int KeptOpen = 16;

    // `top`: the open folder the stack starts from, taken.
    explicit FolderStack(Descriptor top);
    FolderStack(const FolderStack&) = delete;
    FolderStack& operator=(const FolderStack&) = delete;

    // 0 while the stack is at its top folder.
    int depth() const { return int(m_levels.size()) - 1; }
    // The deepest folder's descriptor (not to be closed).
    int current() const { return m_levels.back().folder.get(); }
    // The names below the top down to the deepest folder, joined by "/".
    const QByteArray& relativePath() const { return m_relative; }
    // The name of the deepest folder in the one above it.
    const QByteArray& name() const { return m_levels.back().name; }

    // Goes down into `folder`, open, named `name` in the current folder;
    // false with errno when it can not be looked at.
    bool push(Descriptor folder, const QByteArray& name);
    // Goes back up to the folder above. False when that folder can no
    // longer be reached as the one that was entered there, its relative
    // path then in `*lost` where given: the stack ends at the nearest
    // folder that stayed open above it.
    bool pop(QByteArray* lost = nullptr);

private:
    struct Level
    {
        QByteArray name; // in the level above; empty for the top
        dev_t device;
        ino_t inode;
        Descriptor folder; // open while kept, and at the deepest level
    };

    // Whether the folder at `depth` is one that stays open.
    static bool isKept(int depth) { return depth < KeptOpen; }
    bool isLevel(int folder, const Level& level) const;
    // The deepest level opened again from the nearest open one above it,
    // name by name; false when a name leads to another folder.
    bool reopenDeepest(QByteArray* lost);
    void dropDeepest();

    std::vector<Level> m_levels;
    QByteArray m_relative;
};

} // namespace bvo
