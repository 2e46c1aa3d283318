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
// following a link.
//
// What it keeps follows the widest folder and the path's length, never the
// depth. Descriptors: those FolderStack keeps (a few levels nearest the top
// and the deepest), with a name and an identity per level. Listings: each
// level's sorted names stay while the walk is below it, so coming back up
// goes on at the next name; while they come to more than a budget (the
// larger of `listingBudget` and four times the widest listing yet), the
// shallowest are dropped until they come to half of it. A dropped level is
// read again once, as the walk comes back to it, keeping only the names
// after the folder it left by. So the listings held never pass that budget
// plus the deepest one. A drop waits for half a budget of names read for
// the first time and frees at most a budget, so the names read again come
// to at most twice those read once: the walk's time stays linear in what
// it visits.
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

    // Bytes of listings held before the shallowest are dropped, where the
    // widest folder does not ask for more.
    static constexpr size_t DefaultListingBudget = 8 * 1024 * 1024;

    explicit FolderWalk(Visitor& visitor, size_t listingBudget = DefaultListingBudget)
        : m_visitor(visitor), m_listingBudget(listingBudget)
    {
    }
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
        std::vector<QByteArray> names; // empty while dropped
        size_t next = 0;
        size_t bytes = 0;       // what all the names read for `names` would hold
        QByteArray resumeAfter; // once dropped: the name of the folder the walk went down into
        Entry entered;          // the entry that led here
    };

    // Lists the deepest folder (what is left of it where it was dropped);
    // false when the visitor ends the walk.
    bool list();
    // Lists the deepest folder again where its listing was dropped.
    bool listWhereDropped() { return m_firstHeld < m_levels.size() || list(); }
    // Drops the shallowest listings while those held pass the budget.
    void keepToBudget();
    void popLevel();
    bool enter(const Entry& entry, Descriptor opened);
    bool leave();

    Visitor& m_visitor;
    const size_t m_listingBudget;
    std::unique_ptr<FolderStack> m_stack; // the run's
    std::vector<Level> m_levels;
    // The levels from m_firstHeld down hold their listing, those above
    // were dropped.
    size_t m_firstHeld = 0;
    size_t m_heldBytes = 0;
    size_t m_widestBytes = 0;
};

} // namespace bvo
