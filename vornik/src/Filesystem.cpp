#include <vornik/Filesystem.h>

#include <vornik/HashCrc32.h>

#include "DirectoryWalk.h"
#include "FilesystemFailure.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {

namespace {

constexpr qint64 BlockSize = 1 << 20;

const QDir::Filters AllEntries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// An existing file this process may not write: QSaveFile refuses to replace
// it, in words that do not say why.
bool refusesWriting(const QString& path)
{
    if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0)
        return false;
    FilesystemFailure::failed(path, errno);
    return true;
}

// The owner and group a directory gives what is put in it.
struct Owner
{
    uid_t user = 0;
    gid_t group = 0;
};

bool ownerOf(const QString& directory, Owner* owner)
{
    struct stat status;
    if (::stat(QFile::encodeName(directory).constData(), &status) != 0)
        return FilesystemFailure::failed(directory, errno);
    *owner = {status.st_uid, status.st_gid};
    return true;
}

// Gives the entry at `path` `owner` where it has another: a link itself,
// or with a `descriptor` the opened file, before it takes its place.
bool giveOwner(const QString& path, const Owner& owner, int descriptor = -1)
{
    struct stat status;
    const QByteArray name = QFile::encodeName(path);
    if ((descriptor < 0 ? ::lstat(name.constData(), &status) : ::fstat(descriptor, &status)) != 0)
        return FilesystemFailure::failed(path, errno);
    if (status.st_uid == owner.user && status.st_gid == owner.group)
        return true;
    const int changed = descriptor < 0 ? ::lchown(name.constData(), owner.user, owner.group)
                                       : ::fchown(descriptor, owner.user, owner.group);
    return changed == 0 || FilesystemFailure::failed(path, errno);
}

// Creates the directory with its parents; on a failure, names the first
// directory on the way that could not be made and why.
bool makePathOnly(const QString& directory)
{
    if (QDir().mkpath(directory))
        return true;
    const int error = errno;
    QString path = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
    QString missing;
    QFileInfo existing(path);
    while (!existing.exists() && !existing.isRoot() && existing.path() != existing.filePath()) {
        missing = existing.filePath();
        existing.setFile(existing.path());
    }
    if (existing.exists() && !existing.isDir())
        return FilesystemFailure::failed(existing.filePath(), ENOTDIR);
    if (!missing.isEmpty() && ::mkdir(QFile::encodeName(missing).constData(), 0777) != 0)
        return FilesystemFailure::failed(missing, errno);
    return FilesystemFailure::failed(path, error != 0 ? error : EIO);
}

// The same; with InheritOwnership, each directory made takes the owner of
// the one above it.
bool makePath(const QString& directory, FilesystemOptionsFlags options)
{
    // No name has no folder above it to walk up to.
    if (directory.isEmpty())
        return FilesystemFailure::failed(directory, QStringLiteral("no folder named"), ENOENT);
    if (!(options & Filesystem::InheritOwnership))
        return makePathOnly(directory);
    QStringList missing;
    QFileInfo existing(QDir::cleanPath(QFileInfo(directory).absoluteFilePath()));
    for (; !existing.exists() && !existing.isRoot() && existing.path() != existing.filePath();
         existing.setFile(existing.path()))
        missing.prepend(existing.filePath());
    Owner owner;
    if (!makePathOnly(directory) || (!missing.isEmpty() && !ownerOf(existing.filePath(), &owner)))
        return false;
    for (const QString& made : qAsConst(missing)) {
        if (!giveOwner(made, owner))
            return false;
    }
    return true;
}

bool removeOne(const QString& path)
{
    QFile file(path);
    return file.remove() || FilesystemFailure::failed(path, file, EIO);
}

bool exists(const QFileInfo& info)
{
    // A dangling symbolic link does not "exist" for QFileInfo, yet is there.
    return info.exists() || info.isSymLink();
}

bool isRealDir(const QFileInfo& info)
{
    return info.isDir() && !info.isSymLink();
}

QIODevice::OpenMode withText(QIODevice::OpenMode mode, FilesystemOptionsFlags options)
{
    return (options & Filesystem::Text) ? mode | QIODevice::Text : mode;
}

// QSaveFile::commit() alone can report success for a short file when the
// last flush failed (a full disk, a size limit): verify before committing.
// An expected size of -1 skips the size check (text mode may change it).
bool commitWhole(QSaveFile& file, qint64 expectedSize)
{
    if (!file.flush())
        return FilesystemFailure::failed(file.fileName(), file, EIO);
    if (expectedSize >= 0 && file.size() != expectedSize)
        return FilesystemFailure::failed(file.fileName(), file, ENOSPC);
    return file.commit() || FilesystemFailure::failed(file.fileName(), file, EIO);
}

// Feeds the file's bytes to consume, block by block.
template<typename Consume>
bool readBlocks(const QString& path, Consume consume)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray block(int(BlockSize), Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(block.data(), BlockSize);
        if (read < 0)
            return false;
        if (read == 0)
            return file.atEnd();
        consume(block.constData(), read);
    }
}

// Whether `target` may be written over with `options`; false with the reason.
bool replaceable(const QFileInfo& target, FilesystemOptionsFlags options)
{
    if (!exists(target))
        return true;
    if (isRealDir(target))
        return FilesystemFailure::failed(target.filePath(), EISDIR);
    if (!(options & Filesystem::Overwrite))
        return FilesystemFailure::failed(target.filePath(), EEXIST);
    return true;
}

} // namespace

bool Filesystem::readContent(const QString& path, QByteArray& content, FilesystemOptionsFlags options)
{
    content.clear();
    QFile file(path);
    if (!file.open(withText(QIODevice::ReadOnly, options)))
        return false;
    content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        content.clear();
        return false;
    }
    return true;
}

bool Filesystem::saveContent(const QByteArray& content, const QString& path, FilesystemOptionsFlags options)
{
    FilesystemFailure::clear();
    const QFileInfo target(path);
    if (!replaceable(target, options))
        return false;
    if (!makePath(target.absolutePath(), options))
        return false;
    if (exists(target) && refusesWriting(path))
        return false;
    Owner owner;
    const bool inherit = options & InheritOwnership;
    if (inherit && !ownerOf(target.absolutePath(), &owner))
        return false;
    QSaveFile file(path);
    if (!file.open(withText(QIODevice::WriteOnly, options)))
        return FilesystemFailure::failed(path, file, EIO);
    if (inherit && !giveOwner(path, owner, file.handle()))
        return false; // the destructor drops the temporary file
    if (file.write(content) != content.size())
        return FilesystemFailure::failed(path, file, ENOSPC); // the destructor drops the temporary file
    return commitWhole(file, (options & Text) ? -1 : content.size());
}

bool Filesystem::remove(const QString& path, FilesystemOptionsFlags options)
{
    FilesystemFailure::clear();
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return FilesystemFailure::failed(path, errno);
    if (!S_ISDIR(status.st_mode))
        return removeOne(path);
    if (options & Recursive) {
        if (QDir(path).removeRecursively())
            return true;
        // Qt keeps no reason: the first entry that stays says it.
        QDirIterator it(path, AllEntries, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString entry = it.next();
            if (!isRealDir(it.fileInfo()) && ::unlink(QFile::encodeName(entry).constData()) != 0)
                return FilesystemFailure::failed(entry, errno);
        }
        return FilesystemFailure::failed(path, ENOTEMPTY);
    }
    return ::rmdir(QFile::encodeName(path).constData()) == 0 || FilesystemFailure::failed(path, errno);
}

bool Filesystem::rename(const QString& source, const QString& destination, FilesystemOptionsFlags options)
{
    FilesystemFailure::clear();
    // A game's files are placed by the thousand, nearly all into a folder
    // that stands: one call places them. rename(2) refuses a file over a
    // folder and a folder over one that holds anything on its own, and
    // changes nothing when it fails; what it refused is looked at below.
    if ((options & Overwrite) && !(options & InheritOwnership)
        && std::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) == 0)
        return true;
    struct stat from;
    if (::lstat(QFile::encodeName(source).constData(), &from) != 0)
        return FilesystemFailure::failed(source, errno);
    // What stands at the destination and may not be replaced: 0 when
    // nothing does.
    const auto standing = [&]() -> int {
        struct stat to;
        if (::lstat(QFile::encodeName(destination).constData(), &to) != 0)
            return 0;
        if (!(options & Overwrite))
            return EEXIST;
        return S_ISDIR(to.st_mode) == S_ISDIR(from.st_mode) ? 0 : S_ISDIR(to.st_mode) ? EISDIR : ENOTDIR;
    };
    // With Overwrite, rename(2) itself refuses a file over a folder and a
    // folder over a file, with the same reasons: the destination is looked
    // at first only without it.
    if (const int refusal = (options & Overwrite) ? 0 : standing())
        return FilesystemFailure::failed(destination, refusal);
    const QString folder = QFileInfo(destination).absolutePath();
    struct stat above;
    const bool folderThere = ::stat(QFile::encodeName(folder).constData(), &above) == 0 && S_ISDIR(above.st_mode);
    if (!folderThere && !makePath(folder, options))
        return false;
    if (options & InheritOwnership) {
        Owner owner{above.st_uid, above.st_gid};
        if (!folderThere && !ownerOf(folder, &owner))
            return false;
        if (!giveOwner(source, owner))
            return false;
    }
    // rename(2) replaces an existing file in one step, and refuses to cross
    // file systems (EXDEV).
    return std::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) == 0
           || FilesystemFailure::failed(destination, errno);
}

QByteArray Filesystem::md5(const QString& path)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!readBlocks(path, [&hash](const char* data, qint64 size) { hash.addData(data, int(size)); }))
        return QByteArray();
    return hash.result();
}

quint32 Filesystem::crc32(const QString& path, bool* ok)
{
    HashCrc32 hash;
    const bool read = readBlocks(path, [&hash](const char* data, qint64 size) { hash.update(data, size); });
    if (ok)
        *ok = read;
    return read ? hash.crc() : 0;
}

QString Filesystem::crc32HexStr(const QString& path)
{
    bool ok = false;
    const quint32 crc = crc32(path, &ok);
    return ok ? HashCrc32::toHexaString(crc) : QString();
}

bool Filesystem::mkpath(const QString& directory, FilesystemOptionsFlags options)
{
    FilesystemFailure::clear();
    return makePath(directory, options);
}

bool Filesystem::mkpathForFile(const QString& filePath, FilesystemOptionsFlags options)
{
    FilesystemFailure::clear();
    return makePath(QFileInfo(filePath).absolutePath(), options);
}

bool Filesystem::mkpathOpen(QFile& file, QIODevice::OpenMode mode, FilesystemOptionsFlags options)
{
    FilesystemFailure::clear();
    if (options & Overwrite)
        mode |= QIODevice::Truncate;
    mode = withText(mode, options);
    // The folder is made only when it is missing: most files go where
    // others went before them.
    if (file.open(mode))
        return true;
    const QString folder = QFileInfo(file.fileName()).absolutePath();
    if (!QFileInfo(folder).isDir() && !makePath(folder, NoOptions))
        return false;
    return file.open(mode) || FilesystemFailure::failed(file.fileName(), file, EIO);
}

QString Filesystem::lastError()
{
    return FilesystemFailure::last();
}

int Filesystem::lastErrorNumber()
{
    return FilesystemFailure::lastNumber();
}

bool Filesystem::hasWritePermissionsInDirectory(const QString& directory)
{
    if (!QFileInfo(directory).isDir())
        return false;
    QTemporaryFile probe(QDir(directory).filePath(QStringLiteral(".bv_write_probe_XXXXXX")));
    return probe.open();
}

bool Filesystem::explore(int folder, const ExploreCallback& callback, FilesystemOptionsFlags options,
                         const EnterRule& enter)
{
    return callback && DirectoryWalk(callback, options & Recursive, enter).run(folder);
}

QDateTime Filesystem::modificationTime(const QString& path)
{
    struct stat status;
    const bool read = !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0;
    return read ? modificationTime(status) : QDateTime();
}

QDateTime Filesystem::modificationTime(const struct stat& status)
{
    const qint64 msecs = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

bool Filesystem::touch(const QString& path)
{
    if (QFileInfo(path).isDir())
        return false;
    QFile file(path);
    // Append mode creates a missing file and never truncates an existing one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
}

bool Filesystem::setHidden(const QString& path, bool hidden)
{
    const QFileInfo info(path);
    return exists(info) && info.fileName().startsWith(QLatin1Char('.')) == hidden;
}

bool Filesystem::setExecutable(const QString& path, bool executable)
{
    FilesystemFailure::clear();
    struct stat status;
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &status) != 0)
        return FilesystemFailure::failed(path, errno);
    const mode_t mode = executableMode(status.st_mode, executable);
    if (mode == (status.st_mode & 07777))
        return true;
    return ::chmod(name.constData(), mode) == 0 || FilesystemFailure::failed(path, errno);
}

} // namespace bvo
