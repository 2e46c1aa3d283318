#include <vornik/Filesystem.h>

#include <vornik/HashCrc32.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {

namespace {

constexpr qint64 BlockSize = 1 << 20;

const QDir::Filters AllEntries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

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
    return file.flush() && (expectedSize < 0 || file.size() == expectedSize) && file.commit();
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

bool copyFile(const QString& source, const QString& destination, FilesystemOptionsFlags options)
{
    const QFileInfo target(destination);
    if (exists(target) && (!(options & Filesystem::Overwrite) || isRealDir(target)))
        return false;
    if (!Filesystem::mkpathForFile(destination))
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(in.permissions()))
        return false;
    QByteArray block(int(BlockSize), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 read = in.read(block.data(), BlockSize);
        if (read < 0)
            return false;
        if (read == 0)
            break;
        if (out.write(block.constData(), read) != read)
            return false;
        total += read;
    }
    return in.atEnd() && commitWhole(out, total);
}

bool copyLink(const QFileInfo& link, const QString& destination, FilesystemOptionsFlags options)
{
    const QFileInfo target(destination);
    if (exists(target)) {
        if (!(options & Filesystem::Overwrite) || isRealDir(target) || !QFile::remove(destination))
            return false;
    }
    return Filesystem::mkpathForFile(destination) && QFile::link(link.symLinkTarget(), destination);
}

bool copyEntry(const QFileInfo& source, const QString& destination, FilesystemOptionsFlags options)
{
    if (source.isSymLink())
        return copyLink(source, destination, options);
    if (!source.isDir())
        return copyFile(source.filePath(), destination, options);
    if (!(options & Filesystem::Recursive))
        return false;
    const QFileInfo target(destination);
    if (exists(target) && !isRealDir(target))
        return false;
    if (!QDir().mkpath(destination))
        return false;
    const QFileInfoList entries = QDir(source.filePath()).entryInfoList(AllEntries, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!copyEntry(entry, destination + QLatin1Char('/') + entry.fileName(), options))
            return false;
    }
    return QFile::setPermissions(destination, QFile::permissions(source.filePath()));
}

bool changeOwner(const QString& path, uint owner, uint group, bool recursive)
{
    if (::lchown(QFile::encodeName(path).constData(), owner, group) != 0)
        return false;
    if (!recursive || !isRealDir(QFileInfo(path)))
        return true;
    QDirIterator it(path, AllEntries, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (::lchown(QFile::encodeName(it.next()).constData(), owner, group) != 0)
            return false;
    }
    return true;
}

QFile::Permissions executableFor(QFile::Permissions permissions)
{
    permissions |= QFile::ExeOwner | QFile::ExeUser;
    if (permissions & QFile::ReadGroup)
        permissions |= QFile::ExeGroup;
    if (permissions & QFile::ReadOther)
        permissions |= QFile::ExeOther;
    return permissions;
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
    const QFileInfo target(path);
    if (exists(target) && (!(options & Overwrite) || isRealDir(target)))
        return false;
    if (!mkpathForFile(path))
        return false;
    QSaveFile file(path);
    if (!file.open(withText(QIODevice::WriteOnly, options)))
        return false;
    if (file.write(content) != content.size())
        return false; // the destructor drops the temporary file
    return commitWhole(file, (options & Text) ? -1 : content.size());
}

bool Filesystem::remove(const QString& path, FilesystemOptionsFlags options)
{
    const QFileInfo info(path);
    if (!exists(info))
        return false;
    if (!isRealDir(info))
        return QFile::remove(path);
    if (options & Recursive)
        return QDir(path).removeRecursively();
    return QDir().rmdir(path);
}

bool Filesystem::copy(const QString& source, const QString& destination, FilesystemOptionsFlags options)
{
    const QFileInfo info(source);
    if (!exists(info))
        return false;
    // A tree copied into itself would never end.
    const QString from = QDir::cleanPath(info.absoluteFilePath()) + QLatin1Char('/');
    if (isRealDir(info) && QDir::cleanPath(QFileInfo(destination).absoluteFilePath()).startsWith(from))
        return false;
    return copyEntry(info, destination, options);
}

bool Filesystem::rename(const QString& source, const QString& destination, FilesystemOptionsFlags options)
{
    const QFileInfo from(source);
    const QFileInfo to(destination);
    if (!exists(from))
        return false;
    if (exists(to) && (!(options & Overwrite) || isRealDir(to) != isRealDir(from)))
        return false;
    if (!mkpathForFile(destination))
        return false;
    if (options & InheritOwnership) {
        const QFileInfo directory(to.absolutePath());
        if (!changeOwner(source, directory.ownerId(), directory.groupId(), options & Recursive))
            return false;
    }
    // rename(2) replaces an existing file in one step.
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) == 0)
        return true;
    if (errno != EXDEV || (isRealDir(from) && !(options & Recursive)))
        return false;
    return copyEntry(from, destination, options | Recursive) && remove(source, Recursive);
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

bool Filesystem::mkpathForFile(const QString& filePath)
{
    return QDir().mkpath(QFileInfo(filePath).absolutePath());
}

bool Filesystem::mkpathOpen(QFile& file, QIODevice::OpenMode mode, FilesystemOptionsFlags options)
{
    if (!mkpathForFile(file.fileName()))
        return false;
    if (options & Overwrite)
        mode |= QIODevice::Truncate;
    return file.open(withText(mode, options));
}

bool Filesystem::hasWritePermissionsInDirectory(const QString& directory)
{
    if (!QFileInfo(directory).isDir())
        return false;
    QTemporaryFile probe(QDir(directory).filePath(QStringLiteral(".bv_write_probe_XXXXXX")));
    return probe.open();
}

namespace {

bool exploreDirectory(const QDir& directory, const QString& relativeDirectory,
                      const Filesystem::ExploreCallback& callback, bool recursive)
{
    const QFileInfoList entries = directory.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!callback(relativeDirectory, entry))
            return false;
        if (recursive && entry.isDir() && !entry.isSymLink()) {
            const QString below = relativeDirectory.isEmpty() ? entry.fileName()
                                                              : relativeDirectory + QLatin1Char('/') + entry.fileName();
            if (!exploreDirectory(QDir(entry.filePath()), below, callback, recursive))
                return false;
        }
    }
    return true;
}

} // namespace

bool Filesystem::explore(const QString& directory, const ExploreCallback& callback, FilesystemOptionsFlags options)
{
    const QFileInfo root(directory);
    if (!root.isDir() || !root.isReadable() || !callback)
        return false;
    return exploreDirectory(QDir(root.absoluteFilePath()), QString(""), callback, options & Recursive);
}

QDateTime Filesystem::modificationTime(const QString& path)
{
    struct stat status;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QDateTime();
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
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    QFile::Permissions permissions = info.permissions();
    if (executable)
        permissions = executableFor(permissions);
    else
        permissions &= ~(QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther);
    return QFile::setPermissions(path, permissions);
}

bool Filesystem::setPermissions(const QString& path, QFile::Permissions permissions, FilesystemOptionsFlags options)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    const bool recursive = (options & Recursive) && isRealDir(info);
    const QFile::Permissions forDirectories = recursive ? executableFor(permissions) : permissions;
    bool ok = true;
    if (recursive) {
        QDirIterator it(path, AllEntries, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo entry = it.fileInfo();
            if (entry.isSymLink())
                continue; // the link's target may lie outside the tree
            ok = QFile::setPermissions(entry.filePath(), entry.isDir() ? forDirectories : permissions) && ok;
        }
    }
    return QFile::setPermissions(path, recursive ? forDirectories : permissions) && ok;
}

} // namespace bvo
