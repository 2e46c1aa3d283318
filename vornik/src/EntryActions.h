#pragma once

#include <vornik/Descriptor.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

namespace bvo {

// Actions on an entry named relative to the descriptor of the folder that
// holds it, never following a link: what a name leads to is the entry
// itself, whatever happens to the paths above it meanwhile. Each failure
// leaves its reason for Filesystem::lastError(), naming `path`, the entry's
// path for messages.
class EntryActions
{
public:
    struct Entry
    {
        int folder; // not owned
        QByteArray name;
        QString path;
    };
    struct Owner
    {
        // -1: unchanged, as chown(2) takes it.
        uid_t user = uid_t(-1);
        gid_t group = gid_t(-1);
    };
    // Writes `size` bytes to an open file, whatever the system takes at a
    // time; false with the reason.
    static bool writeAll(int file, const char* data, size_t size, const QString& path);
    // Writes the whole content of a file opened for writing; false with
    // its reason.
    using Fill = std::function<bool(int file, const QString& path)>;

    EntryActions() = delete;

    // What stands at a name, in words for a refusal: "a FIFO", "a folder".
    static QString kindOf(mode_t mode);
    // The owner and group of the folder.
    static bool ownerOf(int folder, const QString& path, Owner* owner);
    // The regular file the entry names, opened for reading without
    // following a link there and without waiting (a FIFO put there never
    // holds the reader), with its status; a link, folder, FIFO, socket or
    // device there is refused, named with what it is.
    static bool openFile(const Entry& entry, Descriptor* file, struct stat* found);
    // Calls `visit` with each name in the folder; false when it can not be
    // read or `visit` says so.
    static bool forEach(int folder, const QString& path, const std::function<bool(const QByteArray& name)>& visit);

    // The recursive actions below walk a folder's tree by descriptors
    // (FolderWalk), in memory and descriptors that do not grow with its
    // depth.

    // The entry, and with it everything below a folder.
    static bool removeTree(const Entry& entry);
    // The folder and the folders in it, all of them empty; the first that
    // holds anything else says so ("Directory not empty").
    static bool removeFolders(const Entry& entry);
    // Looked at and changed through one descriptor of the entry (links
    // included), never by its name after the look.
    static bool giveOwner(const Entry& entry, const Owner& owner, bool recursive);
    // The mode of an entry, given its status as it was looked at.
    using ModeFor = std::function<mode_t(const struct stat& found)>;
    // Gives the entry (a regular file or a folder), and with `recursive`
    // those below a folder, the mode `modeFor` tells, looked at and changed
    // through one descriptor: a name swapped after the look is never
    // changed. Links are left as they are; a FIFO, socket or device is
    // refused, named.
    static bool permit(const Entry& entry, const ModeFor& modeFor, bool recursive);

    // The whole content of the regular file the entry names, at most
    // `maxSize` bytes; with `trusted` not empty, only a file of one of them
    // that no one else may write and that has no other name. See
    // ConfinedFilesystem::read().
    static bool readFile(const Entry& entry, qint64 maxSize, QByteArray* content, const QVector<uid_t>& trusted);
    // Replaces a regular file that has other names elsewhere by a copy of
    // its own, of `mode`, holding its content and then `added`: a change
    // made in its place would reach those names too. Only a file of its
    // folder's owner is copied (else it may hold what that owner may not
    // read); any other is refused, named.
    static bool replaceShared(const Entry& entry, const struct stat& found, mode_t mode, const QByteArray& added);
    // Writes a file through a temporary one beside it that takes its place
    // once whole: a failure leaves what stood there as it was. The file
    // takes `mode`, or with 0 the bits of the file it replaces (this
    // process's default for a new one), and the owner when one is given,
    // before it appears. A folder in the way, or any entry without `overwrite`,
    // is refused.
    static bool writeFile(const Entry& entry, const Fill& fill, mode_t mode, const Owner* owner, bool overwrite);
    // A file, a link (as a link) or with `recursive` a folder's tree;
    // existing files are replaced only with `overwrite`.
    static bool copy(const Entry& from, const Entry& to, bool recursive, bool overwrite, const Owner* owner);
};

} // namespace bvo
