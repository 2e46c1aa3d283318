#pragma once

#include "FolderStack.h"

#include <vornik/Descriptor.h>

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

#include <sys/stat.h>

namespace bvo {

// The one walk of a folder's tree by descriptors: depth first, a folder
// before what it holds, each folder's names in their byte order as the disk
// holds them, each folder entered by its name from the one above without
// following a link. What it keeps follows the widest folder and the path's
// length, never the depth: the listings and descriptors of the few levels
// nearest the top, then those of the folder being walked alone, with a name
// and an identity for each level between (FolderStack). A folder whose level
// was closed is listed again when the walk comes back to it, and the walk
// goes on after the name it left by.
class FolderWalk
{
public:
    struct Entry
    {
        int folder; // the open folder that holds it, not owned
        QByteArray name;
        struct stat status; // of the entry itself: a link, not what it leads to
        int depth;          // 1 for the top folder's own entries
    };
    enum Step {
        Next,  // on to the next entry
        Enter, // a folder: its entries next
        Stop,  // the walk ends, failed
    };

    // What a walk does with what it finds; each call but visit() may end it
    // by returning false.
    class Visitor
    {
    public:
        virtual ~Visitor() = default;
        // Each entry still there once listed. With Enter, the folder entered
        // is `*opened` where visit() opened it, else the name opened by the
        // walk when it is still the folder looked at.
        virtual Step visit(const FolderWalk& walk, const Entry& entry, Descriptor* opened) = 0;
        // A folder entered, open as `folder`, before its first entry.
        virtual bool entered(const FolderWalk& walk, const Entry& entry, int folder);
        // A folder entered, after its last entry; `entry.folder` holds it.
        virtual bool left(const FolderWalk& walk, const Entry& entry);
        // A folder (`relativePath`, "" for the top) that could not be
        // entered, listed whole or reached again: the system's `error`, or
        // `reason` where that says more. True goes on without what could not
        // be read.
        virtual bool unreadable(const FolderWalk& walk, const QByteArray& relativePath, const QString& reason,
                                int error);
    };

    explicit FolderWalk(Visitor& visitor) : m_visitor(visitor) {}
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Walks the tree below `top`, an open folder, taken. False when the
    // visitor ended the walk.
    bool run(Descriptor top);

    // The folder being walked, relative to the top ("" for the top).
    const QByteArray& relativeDirectory() const { return m_stack->relativePath(); }
    // The path of `name` of the folder being walked, relative to the top.
    QByteArray relativePathOf(const QByteArray& name) const;

private:
    struct Level
    {
        std::vector<QByteArray> names; // dropped while the walk is below a level not kept
        size_t next = 0;
        Entry entered; // the entry that led here
    };

    // Lists the deepest folder; false when the visitor ends the walk.
    bool list();
    bool enter(const Entry& entry, Descriptor opened);
    bool leave();

    Visitor& m_visitor;
    std::unique_ptr<FolderStack> m_stack; // the run's
    std::vector<Level> m_levels;
};

} // namespace bvo
