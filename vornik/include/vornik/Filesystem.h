#pragma once

#include <vornik/VornikExport.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

namespace bvo {

// A word of Filesystem::Option bits. Plain int so that callers may pass
// stored or transmitted values (the service protocol carries them as
// numbers) as well as or-ed options.
using FilesystemOptionsFlags = int;

// File-system helpers. Every call reports success as a bool (or an empty
// result) and never throws; a call without options neither recurses into a
// directory nor replaces an existing target. A call that changes the disk
// and fails leaves its reason for lastError().
//
// Option bits (values are stored and sent between processes; never change
// them):
//   0x0001 Recursive         remove: a whole directory tree.
//   0x0002 Overwrite         saveContent/rename: replace an existing file;
//                            mkpathOpen: truncate the opened file.
//   0x0100 InheritOwnership  saveContent/rename/mkpath/mkpathForFile: what
//                            the call puts in place or creates takes the
//                            owner and group of the directory that
//                            receives it (each directory made on the way
//                            those of the one above it), so that what a
//                            process of root writes in another user's
//                            folder stays that user's. A file is given
//                            them before it appears at its place (the
//                            temporary file, the moved entry itself); a
//                            link itself, never what it leads to. Fails,
//                            putting nothing in place, when the owner
//                            cannot be changed.
//   0x1000 Text              readContent/saveContent/mkpathOpen: text mode
//                            (carriage returns dropped when reading).
// Other bits are ignored.
class VORNIK_EXPORT Filesystem
{
public:
    enum Option {
        NoOptions = 0x0,
        Recursive = 0x1,
        Overwrite = 0x2,
        InheritOwnership = 0x100,
        Text = 0x1000,
    };

    Filesystem() = delete;

    // Reads the whole file into content; false (content emptied) when the
    // file cannot be opened or read.
    static bool readContent(const QString& path, QByteArray& content, FilesystemOptionsFlags options = NoOptions);

    // Writes content as the whole file through a temporary file that
    // replaces the target only once completely written: a failure leaves
    // an existing file as it was. Creates missing parent directories. An
    // existing file is replaced only with Overwrite, and keeps its
    // permissions.
    static bool saveContent(const QByteArray& content, const QString& path, FilesystemOptionsFlags options = NoOptions);

    // Removes a file, a symbolic link (never its target) or an empty
    // directory; with Recursive a directory and everything in it. False
    // when nothing exists at path or something could not be removed.
    static bool remove(const QString& path, FilesystemOptionsFlags options = NoOptions);

    // Moves source to destination, creating the destination's missing
    // parent directories. An existing destination file is replaced, in one
    // step, only with Overwrite; an existing non-empty directory is never
    // replaced. Nothing crosses file systems (EXDEV).
    static bool rename(const QString& source, const QString& destination, FilesystemOptionsFlags options = NoOptions);

    // MD5 of the file's content as the 16 raw digest bytes (the form trees
    // and pack headers hold and compare byte for byte); empty when the file
    // cannot be read.
    static QByteArray md5(const QString& path);
    // CRC-32 of the file's content (HashCrc32); 0 with *ok false when the
    // file cannot be read.
    static quint32 crc32(const QString& path, bool* ok = nullptr);
    // crc32 in HashCrc32's text form (8 lowercase hex digits); empty when
    // the file cannot be read.
    static QString crc32HexStr(const QString& path);

    // One entry of a walk, named by its bytes as the disk holds them: a name
    // need not be text (DiskName).
    struct ExploredEntry
    {
        QByteArray relativeDirectory; // to the explored root: "" for its own entries, "a/b" deeper
        QByteArray name;
        struct stat status; // of the entry itself: a link, not what it leads to
        int depth = 1;      // 1 for the explored root's own entries, 2 below them
        int folder = -1;    // the open folder that holds it, for calls at its name; not owned

        // The entry's path relative to the explored root.
        QByteArray relativePath() const
        {
            return relativeDirectory.isEmpty() ? name : relativeDirectory + '/' + name;
        }
    };
    // Called once per entry of a walk; returning false ends the walk.
    using ExploreCallback = std::function<bool(const ExploredEntry& entry)>;
    // Whether a Recursive walk enters a subdirectory it just reported.
    using EnterRule = std::function<bool(const ExploredEntry& directory)>;
    // Walks the folder open as `folder` (not taken; opened as the caller's
    // rule for its path says) in the byte order of the names, hidden entries
    // included, parents before their content; with Recursive it enters
    // subdirectories, whatever their names, those `enter` takes where it is
    // given, each from the one above without following a link. Symbolic
    // links are reported but never followed. An entry that goes during the
    // walk is left out, and a subdirectory that cannot be read yields
    // nothing. Memory and descriptors follow the widest folder and the
    // length of the path, whatever the depth. False when `folder` is not a
    // readable folder or the callback ended the walk.
    static bool explore(int folder, const ExploreCallback& callback, FilesystemOptionsFlags options = NoOptions,
                        const EnterRule& enter = EnterRule());

    // The last modification of the file (through a symbolic link) as a UTC
    // date, to the millisecond like QFileInfo::lastModified(); null when
    // nothing can be read there. Unlike a local time it costs no look at
    // the time-zone data, and compares and stores without conversion.
    static QDateTime modificationTime(const QString& path);
    // The same from a status the caller already holds.
    static QDateTime modificationTime(const struct stat& status);

    // Creates an empty file, or sets the modification time of an existing
    // one to now without changing its content. Missing parent directories
    // are not created. False when neither works (a directory at path
    // counts as a failure).
    static bool touch(const QString& path);

    // Creates directory with its missing parents; true when it exists.
    static bool mkpath(const QString& directory, FilesystemOptionsFlags options = NoOptions);
    // Creates the directory that will hold filePath, with its parents.
    static bool mkpathForFile(const QString& filePath, FilesystemOptionsFlags options = NoOptions);
    // Creates the missing directories of file's path, then opens it in
    // mode (plus Truncate with Overwrite, plus Text with Text).
    static bool mkpathOpen(QFile& file, QIODevice::OpenMode mode, FilesystemOptionsFlags options = NoOptions);

    // Whether this process can create a file in directory (tried for real,
    // so read-only mounts and access lists count).
    static bool hasWritePermissionsInDirectory(const QString& directory);

    // On this system a file is hidden when its name starts with "." and the
    // flag cannot be changed without renaming: true when the name already
    // agrees with hidden, false otherwise or when nothing exists at path.
    static bool setHidden(const QString& path, bool hidden);
    // Adds the execute bits (owner, and group/others where they may read)
    // or removes them all.
    static bool setExecutable(const QString& path, bool executable);
    // The permission bits setExecutable leaves on a file of this mode (any
    // change of them leaves the other bits): execute for the group and
    // others only where they may read.
    static mode_t executableMode(mode_t mode, bool executable)
    {
        mode &= 0777;
        if (!executable)
            return mode & ~mode_t(0111);
        return mode | 0100 | ((mode & 0040) ? 0010 : 0) | ((mode & 0004) ? 0001 : 0);
    }

    // Why the calling thread's last failed call of saveContent, remove,
    // rename, mkpath, mkpathForFile, mkpathOpen or setExecutable failed:
    // the path that refused and the system's words for it
    // ("/games/a.bin: No space left on device"). Each of those calls
    // clears it as it begins, so it is empty after a success.
    static QString lastError();
    // The error number behind lastError(): the system's, EXDEV for a path
    // a ConfinedFilesystem refused for leading out of its directory, ELOOP
    // for a loop of links; 0 when none is known.
    static int lastErrorNumber();
};

} // namespace bvo
