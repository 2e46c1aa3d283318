/*
 * Writes, reads, compares, damages and removes file trees for tests. The functions taking a
 * QString go through Qt's file classes; those taking a QByteArray hand the path's bytes to the
 * system calls unchanged, so that a name in no valid encoding still works. The functions for deep
 * trees hold a descriptor of the current folder and move one name at a time, so no call gets a
 * path longer than the system takes. Failures come back as false or as empty content, except in
 * removeTreeAt(), which reports nothing.
 */
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

bool writeFile(const QString& path, const QByteArray& content)
{
    // The result is not looked at: without its folder the file cannot be opened, and that gives
    // false below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QMap<QString, QByteArray> installedFiles(const QString& root)
{
    QMap<QString, QByteArray> files;
    const QDir dir(root);
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = dir.relativeFilePath(it.next());
        // The slash keeps the match to the directory itself: a file such as ".osmero-notes" is
        // still listed.
        if (!path.startsWith(QLatin1String(".osmero/")))
            files.insert(path, readFile(it.filePath()));
    }
    return files;
}

QString differingFiles(const QString& expectedRoot, const QString& actualRoot)
{
    const QMap<QString, QByteArray> expected = installedFiles(expectedRoot);
    const QMap<QString, QByteArray> actual = installedFiles(actualRoot);
    QStringList differing;
    // A path found in both trees comes up twice here, hence the check that it is not in the list
    // yet.
    for (const QString& path : expected.keys() + actual.keys()) {
        // value() gives an empty array for a path that is absent, so an empty file standing in one
        // tree only would compare equal; contains() tells the two apart.
        if ((expected.value(path) != actual.value(path) || expected.contains(path) != actual.contains(path))
            && !differing.contains(path))
            differing << path;
    }
    differing.sort();
    return differing.join(QStringLiteral(", "));
}

bool damagePacks(const QString& center)
{
    QDirIterator it(center, {QStringLiteral("*.ozpc")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QByteArray bytes = readFile(it.next());
        // Flips bits in every seventh byte from the first: a file of 15 bytes changes at 0, 7 and
        // 14. The mask is not zero, so each of these bytes does change, but a second run over the
        // same packs would restore them.
        for (int i = 0; i < bytes.size(); i += 7)
            bytes[i] = char(bytes.at(i) ^ 0x5a);
        if (!writeFile(it.filePath(), bytes))
            return false;
    }
    return true;
}

bool makeOwnedFolder(const QString& path, uid_t owner, mode_t mode)
{
    // Only the last folder changes hands; parents made on the way stay the caller's. The chmod()
    // sets `mode` exactly, whatever the umask took from it when the folder was made.
    const QByteArray name = QFile::encodeName(path);
    return QDir().mkpath(path) && ::chown(name.constData(), owner, owner) == 0 && ::chmod(name.constData(), mode) == 0;
}

QByteArray noise(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(generator.generate() & 0xff);
    return bytes;
}

bool writeFileAt(const QByteArray& path, const QByteArray& content)
{
    // Starts past a leading slash and makes each parent in turn: for "/a/b/c" first "/a", then
    // "/a/b". A folder that is there already makes mkdir() fail, which does no harm; a real
    // failure shows when the file is opened.
    for (int slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0755);
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return false;
    const bool written = ::write(descriptor, content.constData(), size_t(content.size())) == content.size();
    // Closes first, so that the descriptor is released after a short write too, and an error
    // reported only on closing counts.
    return ::close(descriptor) == 0 && written;
}

namespace {

void collectEntries(const QByteArray& root, const QByteArray& relative, QMap<QByteArray, QByteArray>& entries)
{
    const QByteArray directory = relative.isEmpty() ? root : root + '/' + relative;
    DIR* stream = ::opendir(directory.constData());
    if (!stream)
        return;
    // The names are gathered and the stream closed before going down, so the recursion holds no
    // open directory per level.
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(stream)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != ".." && !(relative.isEmpty() && name == ".osmero"))
            names << name;
    }
    ::closedir(stream);
    // The slash sets an empty folder apart from an empty file of the same name. The root itself
    // gets no entry.
    if (names.isEmpty() && !relative.isEmpty())
        entries.insert(relative + '/', QByteArray());
    for (const QByteArray& name : qAsConst(names)) {
        const QByteArray path = relative.isEmpty() ? name : relative + '/' + name;
        const QByteArray absolute = root + '/' + path;
        struct stat status;
        if (::lstat(absolute.constData(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            collectEntries(root, path, entries);
        } else if (S_ISLNK(status.st_mode)) {
            char target[4096];
            // readlink() writes no terminating zero and returns -1 on failure, so the length is
            // passed on, with a failure taken as an empty target.
            const ssize_t length = ::readlink(absolute.constData(), target, sizeof target);
            entries.insert(path, "-> " + QByteArray(target, int(qMax<ssize_t>(length, 0))));
        } else {
            QFile file;
            QByteArray content;
            const int descriptor = ::open(absolute.constData(), O_RDONLY | O_CLOEXEC);
            if (descriptor >= 0 && file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
                content = file.readAll();
            entries.insert(path, content);
        }
    }
}

} // namespace

QMap<QByteArray, QByteArray> entriesByBytes(const QByteArray& root)
{
    QMap<QByteArray, QByteArray> entries;
    collectEntries(root, QByteArray(), entries);
    return entries;
}

// FTW_DEPTH visits a folder after its contents, as remove() takes only an empty one, and FTW_PHYS
// keeps the walk from following links out of the tree.
void removeTreeAt(const QByteArray& path)
{
    // Goes on past what it cannot remove.
    const auto removeEntry = [](const char* entry, const struct stat*, int, FTW*) {
        ::remove(entry);
        return 0;
    };
    ::nftw(path.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

namespace {

// O_NOFOLLOW makes opening a symbolic link fail, so a walk down never leaves the tree through one.
const int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

} // namespace

bool makeNestedFolders(const QByteArray& parent, int levels, const QByteArray& name, const QByteArray& file, uid_t owner)
{
    int folder = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // `folder` is the one descriptor kept between rounds. Any failed step leaves `next` at -1,
    // which ends the loop and gives false; a folder that exists already counts as a failure. With
    // `levels` 0 the file goes straight into `parent`.
    for (int level = 0; level < levels && folder >= 0; ++level) {
        int next = -1;
        if (::mkdirat(folder, name.constData(), 0755) == 0
            && (owner == uid_t(-1) || ::fchownat(folder, name.constData(), owner, owner, AT_SYMLINK_NOFOLLOW) == 0))
            next = ::openat(folder, name.constData(), FolderFlags);
        ::close(folder);
        folder = next;
    }
    if (folder < 0)
        return false;
    bool made = true;
    if (!file.isEmpty()) {
        const int written = ::openat(folder, file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        made = written >= 0 && ::write(written, file.constData(), size_t(file.size())) == file.size()
               && (owner == uid_t(-1) || ::fchown(written, owner, owner) == 0);
        if (written >= 0)
            made = ::close(written) == 0 && made;
    }
    ::close(folder);
    return made;
}

QByteArray nestedPath(int level, const QByteArray& name)
{
    QByteArray path;
    for (int i = 0; i < level; ++i)
        path += (i == 0 ? QByteArray() : QByteArray("/")) + name;
    return path;
}

QByteArray readNestedFile(const QByteArray& parent, int levels, const QByteArray& name, const QByteArray& file,
                          struct stat* status)
{
    int folder = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < levels && folder >= 0; ++level) {
        const int next = ::openat(folder, name.constData(), FolderFlags);
        ::close(folder);
        folder = next;
    }
    if (folder < 0)
        return QByteArray();
    const int opened = ::openat(folder, file.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ::close(folder);
    QFile content;
    // The QFile owns the descriptor only once its open() has succeeded; on each earlier failure it
    // must be closed by hand.
    if (opened < 0 || (status && ::fstat(opened, status) != 0)
        || !content.open(opened, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (opened >= 0)
            ::close(opened);
        return QByteArray();
    }
    const QByteArray bytes = content.readAll();
    // An empty file must not come back null, since null tells the caller that there is no file.
    return bytes.isNull() ? QByteArray("") : bytes;
}

bool removeDeepTree(const QByteArray& path)
{
    struct stat status;
    if (::lstat(path.constData(), &status) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(status.st_mode))
        return ::unlink(path.constData()) == 0;
    // Down the first folder of each level, what is no folder removed on the
    // way; up again through "..", each folder removed once empty. Only the
    // names on the way are kept.
    QList<QByteArray> names;
    int folder = ::open(path.constData(), FolderFlags);
    while (folder >= 0) {
        QByteArray below;
        bool removed = true;
        // closedir() closes the descriptor its stream was given, so the stream gets a duplicate
        // and `folder` stays usable. The two share a read position, which is at the start because
        // `folder` is newly opened for each round.
        DIR* stream = ::fdopendir(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
        while (const dirent* entry = stream ? ::readdir(stream) : nullptr) {
            const QByteArray name(entry->d_name);
            struct stat found;
            if (name == "." || name == ".." || ::fstatat(folder, name.constData(), &found, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(found.st_mode)) {
                if (below.isEmpty())
                    below = name;
            } else {
                // The unlinkat() stands first, so that the remaining entries are still tried after
                // one has failed.
                removed = ::unlinkat(folder, name.constData(), 0) == 0 && removed;
            }
        }
        if (stream)
            ::closedir(stream);
        if (!stream || !removed)
            break;
        // Only one subfolder is followed per round. With "one" and "two" side by side, the walk
        // enters "one", empties it, comes back up, removes it, and then finds "two" when it reads
        // the parent again.
        if (!below.isEmpty()) {
            const int next = ::openat(folder, below.constData(), FolderFlags);
            ::close(folder);
            folder = next;
            names << below;
            continue;
        }
        // No names left means this is the top folder, now empty.
        if (names.isEmpty()) {
            ::close(folder);
            return ::rmdir(path.constData()) == 0;
        }
        const int up = ::openat(folder, "..", FolderFlags);
        ::close(folder);
        folder = up;
        // The last name kept is that of the folder just left, which is empty by now and can go.
        if (folder >= 0 && ::unlinkat(folder, names.takeLast().constData(), AT_REMOVEDIR) != 0)
            break;
    }
    // Reached only after a failure; success returns from inside the loop.
    if (folder >= 0)
        ::close(folder);
    return false;
}
