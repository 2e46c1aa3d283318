#include "EntryTree.h"

#include "EntryWriter.h"
#include "FilesystemFailure.h"
#include "FolderWalk.h"

#include <vornik/Descriptor.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {

namespace {

const int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder the entry names, entered without following a link.
Descriptor enter(const EntryActions::Entry& entry)
{
    Descriptor folder(::openat(entry.folder, entry.name.constData(), FolderFlags));
    if (!folder.isValid())
        FilesystemFailure::failed(entry.path, errno);
    return folder;
}

// The path, for messages, of `relative` below the walk's top at `top`.
QString pathBelow(const QString& top, const QByteArray& relative)
{
    return top + QLatin1Char('/') + QFile::decodeName(relative);
}

// The entry a walk below `top` visits, as one to act on.
EntryActions::Entry entryIn(const FolderWalk& walk, const FolderWalk::Entry& entry, const QString& top)
{
    return {entry.folder, entry.name, pathBelow(top, walk.relativePathOf(entry.name))};
}

// A walk's failure to read a folder, named below `top`; always false.
bool unreadableBelow(const QString& top, const QByteArray& relative, const QString& reason, int error)
{
    const QString path = relative.isEmpty() ? top : pathBelow(top, relative);
    return reason.isEmpty() ? FilesystemFailure::failed(path, error) : FilesystemFailure::failed(path, reason, error);
}

// Takes everything below a folder away: each entry that is no folder on
// the way down, each folder once emptied. With `foldersOnly`, anything
// else stays, and the folder that holds it refuses to go ("Directory not
// empty").
class TreeRemoval : public FolderWalk::Visitor
{
public:
    TreeRemoval(const QString& top, bool foldersOnly) : m_top(top), m_foldersOnly(foldersOnly) {}

    FolderWalk::Step visit(const FolderWalk& walk, const FolderWalk::Entry& entry, Descriptor*) override
    {
        if (S_ISDIR(entry.status.st_mode))
            return FolderWalk::Enter;
        if (m_foldersOnly || ::unlinkat(entry.folder, entry.name.constData(), 0) == 0)
            return FolderWalk::Next;
        FilesystemFailure::failed(pathBelow(m_top, walk.relativePathOf(entry.name)), errno);
        return FolderWalk::Stop;
    }
    bool left(const FolderWalk& walk, const FolderWalk::Entry& entry) override
    {
        return ::unlinkat(entry.folder, entry.name.constData(), AT_REMOVEDIR) == 0
               || FilesystemFailure::failed(pathBelow(m_top, walk.relativePathOf(entry.name)), errno);
    }
    bool unreadable(const FolderWalk&, const QByteArray& relative, const QString& reason, int error) override
    {
        return unreadableBelow(m_top, relative, reason, error);
    }

private:
    const QString m_top;
    const bool m_foldersOnly;
};

// Everything below the folder the entry names, taken away by `removal`,
// then the folder itself.
bool removeBelow(const EntryActions::Entry& entry, bool foldersOnly)
{
    Descriptor folder = enter(entry);
    if (!folder.isValid())
        return false;
    TreeRemoval removal(entry.path, foldersOnly);
    return FolderWalk(removal).run(std::move(folder))
           && (::unlinkat(entry.folder, entry.name.constData(), AT_REMOVEDIR) == 0
               || FilesystemFailure::failed(entry.path, errno));
}

} // namespace

bool EntryTree::removeTree(const Entry& entry)
{
    struct stat found;
    if (!EntryActions::status(entry, &found))
        return false;
    if (!S_ISDIR(found.st_mode))
        return ::unlinkat(entry.folder, entry.name.constData(), 0) == 0 || FilesystemFailure::failed(entry.path, errno);
    return removeBelow(entry, false);
}

bool EntryTree::removeFolders(const Entry& entry)
{
    // Not emptied first: rmdir refuses a folder that still holds a file or
    // a link, and says so.
    return removeBelow(entry, true);
}

namespace {

// Changes the mode of the entry open as `held` (by any flags, O_PATH
// included, which fchmod refuses): through its name in /proc, which leads
// to that entry whatever its path has become.
bool changeMode(int held, mode_t mode)
{
    const QByteArray name = "/proc/self/fd/" + QByteArray::number(held);
    return ::chmod(name.constData(), mode) == 0;
}

// The folder open as `held` (by any flags), as one to list.
Descriptor listable(int held, const QString& path)
{
    Descriptor folder(::openat(held, ".", FolderFlags));
    if (!folder.isValid())
        FilesystemFailure::failed(path, errno);
    return folder;
}

// An action on one entry which, given `folder` and a folder to act on
// below, opens that folder there to list: the one it looked at.
using EntryAction = std::function<bool(const EntryActions::Entry& entry, Descriptor* folder)>;

// The action on each entry of a tree, below the folder it was taken on.
class EachEntry : public FolderWalk::Visitor
{
public:
    EachEntry(const QString& top, const EntryAction& action) : m_top(top), m_action(action) {}

    FolderWalk::Step visit(const FolderWalk& walk, const FolderWalk::Entry& entry, Descriptor* opened) override
    {
        if (!m_action(entryIn(walk, entry, m_top), opened))
            return FolderWalk::Stop;
        return opened->isValid() ? FolderWalk::Enter : FolderWalk::Next;
    }
    bool unreadable(const FolderWalk&, const QByteArray& relative, const QString& reason, int error) override
    {
        return unreadableBelow(m_top, relative, reason, error);
    }

private:
    const QString m_top;
    const EntryAction& m_action;
};

// The action on the entry and, with `recursive`, on everything below it.
bool actOnTree(const EntryActions::Entry& entry, bool recursive, const EntryAction& action)
{
    Descriptor folder;
    if (!action(entry, recursive ? &folder : nullptr))
        return false;
    if (!folder.isValid())
        return true;
    EachEntry each(entry.path, action);
    return FolderWalk(each).run(std::move(folder));
}

bool giveOwnerOne(const EntryActions::Entry& entry, const EntryActions::Owner& owner, Descriptor* folder)
{
    // The entry itself, a link as a link: what is looked at is what changes.
    const Descriptor held(::openat(entry.folder, entry.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat found;
    if (!held.isValid() || ::fstat(held.get(), &found) != 0)
        return FilesystemFailure::failed(entry.path, errno);
    const bool differs = found.st_uid != owner.user || found.st_gid != owner.group;
    // Another name of it may be anyone's file: never given away.
    if (S_ISREG(found.st_mode) && found.st_nlink > 1 && differs)
        return FilesystemFailure::failed(
            entry.path, QStringLiteral("has other names (%1 hard links): not given another owner").arg(found.st_nlink),
            EPERM);
    if (differs && ::fchownat(held.get(), "", owner.user, owner.group, AT_EMPTY_PATH) != 0)
        return FilesystemFailure::failed(entry.path, errno);
    if (!folder || !S_ISDIR(found.st_mode))
        return true;
    *folder = listable(held.get(), entry.path);
    return folder->isValid();
}

bool permitOne(const EntryActions::Entry& entry, const EntryTree::ModeFor& modeFor, Descriptor* listed)
{
    // The entry itself, whatever its mode, and never waiting on a FIFO: what
    // is looked at is what changes.
    const Descriptor held(::openat(entry.folder, entry.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat found;
    if (!held.isValid() || ::fstat(held.get(), &found) != 0)
        return FilesystemFailure::failed(entry.path, errno);
    // A link's target may lie outside the tree: left as it is.
    if (S_ISLNK(found.st_mode))
        return true;
    const bool folder = S_ISDIR(found.st_mode);
    if (!folder && !S_ISREG(found.st_mode))
        return EntryActions::notRegular(entry.path, found.st_mode);
    const mode_t mode = modeFor(found);
    if (mode != (found.st_mode & 07777)) {
        if (!folder && found.st_nlink > 1) {
            if (!EntryWriter::replaceShared(entry, found, mode, QByteArray()))
                return false;
        } else if (!changeMode(held.get(), mode)) {
            return FilesystemFailure::failed(entry.path, errno);
        }
    }
    if (!listed || !folder)
        return true;
    // Listed once its own mode lets it be.
    *listed = listable(held.get(), entry.path);
    return listed->isValid();
}

} // namespace

bool EntryTree::giveOwner(const Entry& entry, const Owner& owner, bool recursive)
{
    return actOnTree(entry, recursive,
                     [&owner](const Entry& each, Descriptor* folder) { return giveOwnerOne(each, owner, folder); });
}

bool EntryTree::permit(const Entry& entry, const ModeFor& modeFor, bool recursive)
{
    return actOnTree(entry, recursive,
                     [&modeFor](const Entry& each, Descriptor* folder) { return permitOne(each, modeFor, folder); });
}

namespace {

// A link (as a link) or a file copied; `source` its status.
bool copyOne(const EntryActions::Entry& from, const struct stat& source, const EntryActions::Entry& to, bool overwrite,
             const EntryActions::Owner* owner)
{
    if (S_ISLNK(source.st_mode)) {
        QByteArray target(4096, '\0');
        const ssize_t length = ::readlinkat(from.folder, from.name.constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size())
            return FilesystemFailure::failed(from.path, length < 0 ? errno : ENAMETOOLONG);
        target.truncate(int(length));
        struct stat standing;
        if (::fstatat(to.folder, to.name.constData(), &standing, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(standing.st_mode))
                return FilesystemFailure::failed(to.path, EISDIR);
            if (!overwrite)
                return FilesystemFailure::failed(to.path, EEXIST);
            if (::unlinkat(to.folder, to.name.constData(), 0) != 0)
                return FilesystemFailure::failed(to.path, errno);
        }
        if (::symlinkat(target.constData(), to.folder, to.name.constData()) != 0)
            return FilesystemFailure::failed(to.path, errno);
        return !owner || EntryTree::giveOwner(to, *owner, false);
    }
    Descriptor in;
    struct stat opened;
    if (!EntryActions::openFile(from, &in, &opened))
        return false;
    const auto fill = [&](int out, const QString& path) { return EntryWriter::copyBytes(in.get(), from.path, out, path); };
    return EntryWriter::writeFile(to, fill, opened.st_mode & 07777, owner, overwrite);
}

// The folder a copy puts its folder's entries in, made where missing,
// open; invalid with the reason.
Descriptor copyFolder(const EntryActions::Entry& to, const EntryActions::Owner* owner)
{
    if (::mkdirat(to.folder, to.name.constData(), 0700) != 0 && errno != EEXIST) {
        FilesystemFailure::failed(to.path, errno);
        return Descriptor();
    }
    Descriptor made = enter(to);
    if (made.isValid() && owner && !EntryTree::giveOwner(to, *owner, false))
        return Descriptor();
    return made;
}

// The entries below a folder copied into the folder made for it, level by
// level: the copy's folders are entered and left with the source's.
class TreeCopy : public FolderWalk::Visitor
{
public:
    TreeCopy(const QString& from, const QString& to, Descriptor made, bool overwrite, const EntryActions::Owner* owner)
        : m_from(from), m_to(to), m_made(std::move(made)), m_overwrite(overwrite), m_owner(owner)
    {
    }

    FolderWalk::Step visit(const FolderWalk& walk, const FolderWalk::Entry& entry, Descriptor*) override
    {
        if (S_ISDIR(entry.status.st_mode))
            return FolderWalk::Enter;
        const bool copied = copyOne(entryIn(walk, entry, m_from), entry.status, target(walk, entry), m_overwrite, m_owner);
        return copied ? FolderWalk::Next : FolderWalk::Stop;
    }
    bool entered(const FolderWalk& walk, const FolderWalk::Entry& entry, int) override
    {
        const EntryActions::Entry folder = target(walk, entry);
        Descriptor made = copyFolder(folder, m_owner);
        return made.isValid() && (m_made.push(std::move(made), entry.name) || FilesystemFailure::failed(folder.path, errno));
    }
    bool left(const FolderWalk& walk, const FolderWalk::Entry& entry) override
    {
        // Its mode once it is filled: one without writing would refuse its entries.
        const QString path = pathBelow(m_to, walk.relativePathOf(entry.name));
        if (::fchmod(m_made.current(), entry.status.st_mode & 07777) != 0)
            return FilesystemFailure::failed(path, errno);
        return m_made.pop()
               || FilesystemFailure::failed(pathBelow(m_to, walk.relativeDirectory()),
                                            QStringLiteral("was moved while it was copied into"), ESTALE);
    }
    bool unreadable(const FolderWalk&, const QByteArray& relative, const QString& reason, int error) override
    {
        return unreadableBelow(m_from, relative, reason, error);
    }
    // The copy's top folder takes the source's mode.
    bool finish(mode_t mode) const
    {
        return ::fchmod(m_made.current(), mode & 07777) == 0 || FilesystemFailure::failed(m_to, errno);
    }

private:
    EntryActions::Entry target(const FolderWalk& walk, const FolderWalk::Entry& entry) const
    {
        return {m_made.current(), entry.name, pathBelow(m_to, walk.relativePathOf(entry.name))};
    }

    const QString m_from;
    const QString m_to;
    FolderStack m_made; // the copy's folders, from its top to the one the walk is in
    const bool m_overwrite;
    const EntryActions::Owner* m_owner; // not owned
};

} // namespace

bool EntryTree::copy(const Entry& from, const Entry& to, bool recursive, bool overwrite, const Owner* owner)
{
    struct stat source;
    if (!EntryActions::status(from, &source))
        return false;
    if (!S_ISDIR(source.st_mode))
        return copyOne(from, source, to, overwrite, owner);
    if (!recursive)
        return FilesystemFailure::failed(from.path, EISDIR);
    Descriptor made = copyFolder(to, owner);
    if (!made.isValid())
        return false;
    Descriptor folder = enter(from);
    if (!folder.isValid())
        return false;
    TreeCopy copy(from.path, to.path, std::move(made), overwrite, owner);
    return FolderWalk(copy).run(std::move(folder)) && copy.finish(source.st_mode);
}

} // namespace bvo
