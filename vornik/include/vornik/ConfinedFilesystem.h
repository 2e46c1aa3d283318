#pragma once

#include <vornik/ConfinedDirectory.h>
#include <vornik/Filesystem.h>
#include <vornik/VornikExport.h>

#include <QByteArray>
#include <QFile>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <functional>

struct stat;

namespace bvo {

// Filesystem's changes, each acting where it checked: a path below one of
// the given directories is reached from that directory's descriptor one
// name at a time, and the change is made relative to the descriptor of
// the folder that holds it (renameat, unlinkat, mkdirat, a file created
// with O_EXCL | O_NOFOLLOW, an owner taken from that folder). So a folder
// someone swaps for a symbolic link after a check never leads a write,
// move, removal or owner change out; a link that leads out is refused,
// named. A path below none of them is taken as the system resolves it now.
// The options, the results and Filesystem::lastError() are those of
// Filesystem. Thread-safe.
class VORNIK_EXPORT ConfinedFilesystem
{
public:
    using Directories = QVector<QSharedPointer<const ConfinedDirectory>>;
    // The users whose files read() takes; empty for any.
    using Owners = QVector<uid_t>;

    explicit ConfinedFilesystem(Directories directories = {});

    // Whether anything stands at `path` (a link itself, with KeepLast);
    // false with the reason when that can not be told, a link on the way
    // leading out.
    bool exists(const QString& path, bool* there, PathWalk::LastName last = PathWalk::KeepLast) const;
    // The whole content of the regular file at `path`, opened from the
    // folder reached without following a link at its last name and without
    // waiting: a link, FIFO, socket, device or folder there is refused, and
    // so is a file of more than `maxSize` bytes, each named with why. With
    // `trusted` owners, a file that anyone else may write (another owner,
    // the write bit for its group or others) or that has other names (hard
    // links) is refused too. A missing file fails with ENOENT.
    bool read(const QString& path, qint64 maxSize, QByteArray* content, const Owners& trusted = {}) const;
    // The regular file at `path` opened read-only in `file`, as read() opens
    // it but following a link at its last name where it stays inside (as
    // the folders on the way): a link that leads out, a FIFO, socket, device
    // or folder is refused, named with why. `file` must not be open yet.
    bool openFile(const QString& path, QFile* file) const;
    // Hands the whole content of the file openFile() takes to `consume`,
    // block by block. With `size` 0 or more, only a file of that many bytes
    // is read, as the status of the file opened tells: of another size,
    // `consume` is never called; one that grows while it is read is read
    // no further than one byte past `size`. `found`, when given, has the
    // bytes the status told.
    using Consume = std::function<void(const char* data, qint64 size)>;
    bool readBlocks(const QString& path, const Consume& consume, qint64 size = -1, qint64* found = nullptr) const;
    // The MD5 (16 bytes) and the CRC-32 of the file readBlocks() reads;
    // false with the reason (ENOENT when nothing stands there). With `size`
    // 0 or more, a file that does not hold that many bytes is left unread
    // (or read no further than that): true, `digest` empty, `found` the
    // bytes it holds as far as they were told.
    bool md5(const QString& path, QByteArray* digest, qint64 size = -1, qint64* found = nullptr) const;
    bool crc32(const QString& path, quint32* crc) const;
    // The status of what stands at `path`; false with the reason (ENOENT
    // when nothing does, a link on the way leading out). For a directory
    // given, and in permits(), the directory opened, whatever its path
    // leads to now.
    bool status(const QString& path, struct stat* found, PathWalk::LastName last = PathWalk::KeepLast) const;
    // Whether this process, by its effective ids, may take what stands at
    // `path` for `mode` (R_OK, W_OK, X_OK, as access(2)); a link at the last
    // name is not followed. Only looks.
    bool permits(const QString& path, int mode) const;
    // With KeepLast, a link at `path` is replaced by the file, never written
    // through.
    bool saveContent(const QByteArray& content, const QString& path, FilesystemOptionsFlags options,
                     PathWalk::LastName last = PathWalk::FollowLast) const;
    // Writes the whole content of a file open for writing; false with the
    // reason left for Filesystem::lastError().
    using Fill = std::function<bool(int file, const QString& path)>;
    // saveContent() of what `fill` writes: the file takes its place only
    // once `fill` succeeded and its data is on the disk.
    bool save(const Fill& fill, const QString& path, FilesystemOptionsFlags options,
              PathWalk::LastName last = PathWalk::FollowLast) const;
    // Adds content at the end of an existing file; writes it like
    // saveContent (with Overwrite) where none is.
    bool append(const QByteArray& content, const QString& path, FilesystemOptionsFlags options) const;
    // A directory given itself goes as ConfinedDirectory::remove() takes it
    // away: through its descriptor, never by its path now.
    bool remove(const QString& path, FilesystemOptionsFlags options) const;
    bool copy(const QString& source, const QString& destination, FilesystemOptionsFlags options) const;
    // With `placed`, the status of what now stands at the destination,
    // taken from its folder (st_mode 0 when it can not be read).
    bool rename(const QString& source, const QString& destination, FilesystemOptionsFlags options,
                struct stat* placed = nullptr) const;
    bool mkpath(const QString& directory, FilesystemOptionsFlags options) const;
    // The folder at `path` opened, reached as the changes reach it (a
    // directory given: the one opened, wherever its path leads now); an
    // invalid descriptor with the reason when it can not be.
    Descriptor openFolder(const QString& path) const;
    bool setExecutable(const QString& path, bool executable) const;
    // The mode of an entry, told from its status as it was looked at.
    using ModeFor = std::function<mode_t(const struct stat& found)>;
    // Gives the regular file or folder at `path` the mode `modeFor` tells;
    // looked at and changed through one descriptor, so that a name swapped
    // in after the look (a hard link to another file) is never changed. A
    // link at the last name is followed where it stays inside; a FIFO,
    // socket or device is refused, named.
    bool setMode(const QString& path, const ModeFor& modeFor) const;
    bool setPermissions(const QString& path, QFile::Permissions permissions, FilesystemOptionsFlags options) const;
    // Removes a folder that holds no file at any depth, the folders in it
    // first, reading their names as the disk has them. Never a file nor a
    // link: a folder that holds one stays, and lastError() says why.
    bool removeEmptyFolder(const QString& folder) const;

    // The directory given at exactly `path`; null for none.
    const ConfinedDirectory* directory(const QString& path) const;

private:
    // The directory that holds `path` below it, the deepest; null for none.
    const ConfinedDirectory* holder(const QString& path, bool itself) const;
    bool reach(const QString& path, PathWalk::LastName last, PathWalk::Making making,
               ConfinedDirectory::Place* place) const;
    // The place of the entry itself, where a link there must lead inside
    // all the same: what is copied or replaced there is the entry, never
    // what it leads to.
    bool reachReplaced(const QString& path, PathWalk::Making making, ConfinedDirectory::Place* place) const;
    Descriptor open(const QString& path, PathWalk::Making making) const;
    // The regular file at `path` opened for reading as openFile() says, with
    // its status and its path for messages; invalid with the reason.
    Descriptor openRegular(const QString& path, struct stat* found, QString* named) const;
    // After a folder was moved or removed.
    void forgetFolders() const;

    Directories m_directories;
};

} // namespace bvo
