/*
 * Runs an archive session from open() to close() and leaves the format itself to the virtual hooks
 * readDictionnary(), addEntry(), removeEntry(), extractEntry() and closeArchive(). A session
 * exists while m_device is set; the public operations check it and m_mode before they call a hook.
 * Opening a path for writing stages the work in a temporary file beside the target, and finish()
 * renames it over the target when the session succeeded. Each way out of a session ends in
 * reset(), which drops the entries, the properties and the owned file. The compress, list and
 * extract helpers are built on these steps.
 */
#include <vornik/AbstractArchive.h>

#include <vornik/Logger.h>
#include <vornik/PathGate.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace bvo {

namespace {

// Bytes per read: a file of whatever size is copied with at most 128 KiB in memory.
const qint64 copyChunk = 131072;

bool copyFile(QFile& from, QIODevice& to)
{
    QByteArray chunk;
    // An empty read before the end means a read error; returning false there also keeps the loop
    // from spinning. A short write counts as a failure too.
    while (!from.atEnd()) {
        chunk = from.read(copyChunk);
        if (chunk.isEmpty() || to.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

} // namespace

AbstractArchive::AbstractArchive(QObject* parent)
    : QObject(parent)
{
}

AbstractArchive::~AbstractArchive()
{
    // Nothing is committed here: a staged file still held is deleted along with m_file, so without
    // a successful close() the target keeps its old content.
    if (m_closeDevice && m_device)
        m_device->close();
}

bool AbstractArchive::open(QIODevice* device, QIODevice::OpenMode mode)
{
    m_errorString.clear();
    if (isOpen()) {
        BV_ARCHIVE_ERROR(this, 4, QStringLiteral("Archive already open"));
        return false;
    }
    // Keeps just the read and write bits; flags such as Append or Truncate are dropped before the
    // mode is compared and stored.
    mode &= QIODevice::ReadWrite;
    if (!device || mode == QIODevice::NotOpen) {
        BV_ARCHIVE_ERROR(this, 4, QStringLiteral("No device or no mode to open the archive with"));
        return false;
    }
    if (!device->isOpen()) {
        if (!device->open(mode)) {
            BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not open archive device: %1").arg(device->errorString()));
            reset();
            return false;
        }
        // Remembers that the archive opened the device, so a device the caller had already opened
        // is left open at the end.
        m_closeDevice = true;
    } else if ((device->openMode() & mode) != mode) {
        // reset() is needed on this path as well: open(path) may already have stored m_file and
        // m_targetPath for the session that fails here.
        BV_ARCHIVE_ERROR(this, 4, QStringLiteral("Archive device is not open for the archive's mode"));
        reset();
        return false;
    }
    // Set before the dictionary is read, because readDictionnary() reaches the device through this
    // state.
    m_device = device;
    m_mode = mode;
    bool ok = true;
    if (device->isSequential()) {
        BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Archives need a device that can seek"));
        ok = false;
    } else if ((mode & QIODevice::ReadOnly) && !((mode & QIODevice::WriteOnly) && device->size() == 0)) {
        // Read for ReadOnly and ReadWrite, but not for an empty device opened ReadWrite, which
        // starts a new archive. An empty device opened ReadOnly still comes here, and the format
        // decides whether it is valid.
        ok = readDictionnary();
    }
    if (!ok) {
        if (m_closeDevice)
            m_device->close();
        reset();
    }
    return ok;
}

bool AbstractArchive::open(const QString& path, QIODevice::OpenMode mode)
{
    m_errorString.clear();
    if (isOpen()) {
        BV_ARCHIVE_ERROR(this, 4, QStringLiteral("Archive already open"));
        return false;
    }
    mode &= QIODevice::ReadWrite;
    std::unique_ptr<QFile> file;
    if (mode & QIODevice::WriteOnly) {
        // Made absolute now, so that a change of the current directory before close() can not send
        // the rename elsewhere.
        const QString target = QFileInfo(path).absoluteFilePath();
        // The temporary file sits in the target's own folder because rename() does not work across
        // file systems.
        auto staged = std::make_unique<QTemporaryFile>(target + QStringLiteral(".XXXXXX"));
        if (!staged->open()) {
            BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not create a temporary file beside %1: %2")
                          .arg(path, staged->errorString()));
            return false;
        }
        // ReadWrite starts from a copy of the existing archive; WriteOnly starts empty, so its
        // result replaces the old archive as a whole. The copy leaves the position at the end,
        // hence the seek back to 0 for the dictionary.
        if ((mode & QIODevice::ReadOnly) && QFile::exists(target)) {
            QFile current(target);
            if (!current.open(QIODevice::ReadOnly) || !copyFile(current, *staged) || !staged->seek(0)) {
                BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not copy %1 to change it: %2").arg(path, current.errorString()));
                return false;
            }
        }
        file = std::move(staged);
        m_targetPath = target;
    } else {
        file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) {
            BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not open archive %1: %2").arg(path, file->errorString()));
            return false;
        }
    }
    QIODevice* device = file.get();
    // m_file must own the file before open() runs, since a failure there frees it through reset().
    // The device is already open, so m_closeDevice stays false and destroying m_file is what
    // closes it.
    m_file = std::move(file);
    return open(device, mode);
}

bool AbstractArchive::isOpen() const
{
    return m_device != nullptr;
}

QIODevice::OpenMode AbstractArchive::openMode() const
{
    return m_mode;
}

QString AbstractArchive::errorString() const
{
    return m_errorString;
}

void AbstractArchive::reportError(int level, const QString& reason, const char* file, const char* function,
                                  int line) const
{
    // The log receives each reason in turn, while m_errorString holds the latest one.
    Logger::instance().log(reason, file, function, line, level);
    m_errorString = reason;
}

bool AbstractArchive::close()
{
    if (!isOpen()) {
        BV_ARCHIVE_ERROR(this, 4, QStringLiteral("Archive is not open"));
        return false;
    }
    return finish(true);
}

bool AbstractArchive::finish(bool keep)
{
    // closeArchive() stands first so that it runs even when keep is false and the format can end
    // its own work. With keep false the result is false, the commit is skipped and reset() deletes
    // the staged file.
    bool ok = closeArchive() && keep;
    if (ok && !m_targetPath.isEmpty())
        ok = commitStagedFile();
    if (m_closeDevice)
        m_device->close();
    reset();
    return ok;
}

bool AbstractArchive::commitStagedFile()
{
    // The cast holds because m_targetPath, which finish() checks first, is set just where open()
    // stages a QTemporaryFile.
    auto* staged = static_cast<QTemporaryFile*>(m_file.get());
    // flush() hands Qt's buffer to the system and fsync() brings it to the disk. Both come before
    // the rename, or a crash could leave the target's name on incomplete data.
    if (!staged->flush() || ::fsync(staged->handle()) != 0) {
        BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not write %1: %2").arg(m_targetPath, staged->errorString()));
        return false;
    }
    // A QTemporaryFile is created for its owner alone, so the staged file takes the mode of the
    // file it replaces, or 0644 for a new archive.
    const QFile::Permissions permissions = QFile::exists(m_targetPath)
        ? QFile::permissions(m_targetPath)
        : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    staged->setPermissions(permissions);
    // rename() replaces the old file in one step: readers see it whole.
    if (std::rename(QFile::encodeName(staged->fileName()).constData(),
                    QFile::encodeName(m_targetPath).constData())
        != 0) {
        BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not replace %1: %2")
                      .arg(m_targetPath, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    // The temporary name is gone after the rename. On the failures above auto-removal stays on and
    // deletes the staged file.
    staged->setAutoRemove(false);
    return true;
}

void AbstractArchive::reset()
{
    // m_device may point into m_file, so it is cleared before the file is destroyed. m_errorString
    // is left alone, so the caller can still ask why a session failed.
    m_device = nullptr;
    m_file.reset();
    m_targetPath.clear();
    m_mode = QIODevice::NotOpen;
    m_closeDevice = false;
    m_entries.clear();
    m_properties.clear();
}

QList<ArchiveEntryPrivate> AbstractArchive::listEntries() const
{
    return m_entries;
}

QMap<QString, QVariant> AbstractArchive::archiveProperties() const
{
    return m_properties;
}

void AbstractArchive::setArchiveProperty(const QString& key, const QVariant& value)
{
    m_properties.insert(key, value);
}

bool AbstractArchive::add(const QString& name, QIODevice* source, int level,
                          QFile::Permissions permissions, EntryType type)
{
    if (!isOpen() || !(m_mode & QIODevice::WriteOnly)) {
        BV_ARCHIVE_ERROR(this, 4, QStringLiteral("Archive is not open for writing"));
        return false;
    }
    if (!source || !source->isReadable()) {
        BV_ARCHIVE_ERROR(this, 4, QStringLiteral("No readable source for %1").arg(name));
        return false;
    }
    return addEntry(name, level, source, permissions, type);
}

bool AbstractArchive::remove(const ArchiveEntryPrivate& entry)
{
    if (!isOpen() || !(m_mode & QIODevice::WriteOnly)) {
        BV_ARCHIVE_ERROR(this, 4, QStringLiteral("Archive is not open for writing"));
        return false;
    }
    return removeEntry(entry);
}

bool AbstractArchive::extract(const QString& name, QIODevice* target) const
{
    // The first entry with exactly this name wins; a later duplicate can be reached through the
    // overload that takes the entry. A closed archive has no entries and ends in the same error.
    for (const ArchiveEntryPrivate& entry : m_entries) {
        if (entry.name == name)
            return extract(entry, target);
    }
    BV_ARCHIVE_ERROR(this, 5, QStringLiteral("No entry %1 in the archive").arg(name));
    return false;
}

bool AbstractArchive::extract(const ArchiveEntryPrivate& entry, QIODevice* target) const
{
    if (!isOpen() || !(m_mode & QIODevice::ReadOnly)) {
        BV_ARCHIVE_ERROR(this, 4, QStringLiteral("Archive is not open for reading"));
        return false;
    }
    if (!target || !target->isWritable()) {
        BV_ARCHIVE_ERROR(this, 4, QStringLiteral("No writable target for %1").arg(entry.name));
        return false;
    }
    return extractEntry(entry, target);
}

bool AbstractArchive::extractAll(const QString& directory) const
{
    if (!isOpen() || !(m_mode & QIODevice::ReadOnly)) {
        BV_ARCHIVE_ERROR(this, 4, QStringLiteral("Archive is not open for reading"));
        return false;
    }
    // A first pass turns all names into paths before anything is written, so one refused name
    // leaves the directory untouched. paths.at(i) belongs to m_entries.at(i).
    QStringList paths;
    for (const ArchiveEntryPrivate& entry : m_entries) {
        // A directory entry's name may end with the one "/" that marks it.
        QString name = entry.name;
        // One slash is removed and no more: "docs/" is checked as "docs", but "docs//" as "docs/".
        if (entry.isDirectory() && name.endsWith(QLatin1Char('/')))
            name.chop(1);
        PathGate::Rule rule = PathGate::Accepted;
        const QString path = PathGate::join(directory, name, &rule);
        if (path.isEmpty()) {
            BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Refusing entry \"%1\": %2").arg(entry.name, PathGate::ruleText(rule)));
            return false;
        }
        paths.append(path);
    }
    for (int i = 0; i < m_entries.size(); ++i) {
        const ArchiveEntryPrivate& entry = m_entries.at(i);
        const QString& path = paths.at(i);
        if (entry.isDirectory()) {
            if (!QDir().mkpath(path)) {
                BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not create %1").arg(path));
                return false;
            }
            continue;
        }
        // QSaveFile writes aside and replaces the file on commit(), so a failed extraction keeps
        // an existing file as it was. Entries extracted before the failure stay.
        QSaveFile out(path);
        // The parent folder is made first because open() creates its file there, and an archive
        // need not have an entry for the folder.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !out.open(QIODevice::WriteOnly)) {
            BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not create %1: %2").arg(path, out.errorString()));
            return false;
        }
        if (!extractEntry(entry, &out) || !out.commit()) {
            BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not extract %1 to %2").arg(entry.name, path));
            return false;
        }
    }
    return true;
}

QStringList AbstractArchive::listContent(const QString& archivePath, bool* ok)
{
    QStringList names;
    // Uses this object's own session, so it fails while an archive is open, without disturbing
    // that one.
    const bool opened = open(archivePath, QIODevice::ReadOnly);
    if (opened) {
        // The names are copied before close(), which empties m_entries.
        for (const ArchiveEntryPrivate& entry : qAsConst(m_entries))
            names.append(entry.name);
        close();
    }
    if (ok)
        *ok = opened;
    return names;
}

int AbstractArchive::filesCount(const QString& archivePath, bool* ok)
{
    bool opened = false;
    // Counts the listed entries, directories included. 0 with ok true is an empty archive, 0 with
    // ok false one that could not be opened.
    const int count = listContent(archivePath, &opened).size();
    if (ok)
        *ok = opened;
    return count;
}

bool AbstractArchive::compress(const QString& archivePath, const QMap<QString, QString>& files, int level)
{
    if (!open(archivePath, QIODevice::WriteOnly))
        return false;
    // Keys are the names in the archive, values the paths on disk. QMap iterates by key, so
    // entries are added in name order.
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        // Closed at the end of each turn, before close() finishes the archive: addEntry() must
        // take the bytes it needs and not keep the device.
        QFile file(it.value());
        if (!file.open(QIODevice::ReadOnly)) {
            BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not read %1: %2").arg(it.value(), file.errorString()));
            // Ends the session without the commit, so an archive already at archivePath survives.
            finish(false);
            return false;
        }
        if (!add(it.key(), &file, level, file.permissions(), FileEntry)) {
            finish(false);
            return false;
        }
    }
    return close();
}

bool AbstractArchive::compress(const QString& archivePath, const QString& sourceDirectory,
                               unsigned char predefinedLevel)
{
    const QDir source(sourceDirectory);
    if (!source.exists()) {
        BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not compress %1: no such directory").arg(sourceDirectory));
        return false;
    }
    QMap<QString, QString> files;
    // Lists files, hidden ones too, but no directories, so an empty folder leaves no trace in the
    // archive. Linked directories are not entered.
    QDirIterator it(sourceDirectory, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // The list is complete before compress() opens the archive, so a temporary file staged inside
    // sourceDirectory is not picked up.
    while (it.hasNext()) {
        const QString path = it.next();
        // For the source /data/set, the file /data/set/a/b.txt is stored as a/b.txt.
        files.insert(source.relativeFilePath(path), path);
    }
    return compress(archivePath, files, levelFromPredefinedValue(predefinedLevel));
}

int AbstractArchive::levelFromPredefinedValue(unsigned char value)
{
    // 0 to 9 pass unchanged; 10 or 255 give -1, which ZipCompression takes as libzip's default
    // level.
    return value <= 9 ? value : -1;
}

QIODevice* AbstractArchive::device() const
{
    return m_device;
}

bool AbstractArchive::truncateDevice(qint64 size)
{
    if (auto* file = qobject_cast<QFileDevice*>(m_device))
        return file->resize(size);
    if (auto* buffer = qobject_cast<QBuffer*>(m_device)) {
        buffer->buffer().resize(int(size));
        return true;
    }
    // Other devices can not be cut, so this succeeds only when the size is already right.
    return m_device && m_device->size() == size;
}

QList<ArchiveEntryPrivate>& AbstractArchive::entries()
{
    return m_entries;
}

QMap<QString, QVariant>& AbstractArchive::properties()
{
    return m_properties;
}

} // namespace bvo
