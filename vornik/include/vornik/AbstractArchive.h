#pragma once

#include <vornik/ArchiveEntryPrivate.h>
#include <vornik/VornikExport.h>

#include <QFile>
#include <QIODevice>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QTemporaryFile;

// Logs `reason` at `level` where it happened and keeps it as the archive's
// errorString(); for AbstractArchive and its back-ends.
#define BV_ARCHIVE_ERROR(archive, level, reason) \
    (archive)->reportError((level), (reason), __FILE__, __func__, __LINE__)

namespace bvo {

// An archive format on a seekable device. The public operations keep the
// life cycle (open, list, extract, add, close); a back-end implements the
// protected virtual ones.
class VORNIK_EXPORT AbstractArchive : public QObject
{
    Q_OBJECT

public:
    enum EntryType {
        DirectoryEntry = 0,
        FileEntry = 1,
        SymLinkEntry = 2,
    };

    explicit AbstractArchive(QObject* parent = nullptr);
    // Destroying an open archive abandons what close() would have written.
    ~AbstractArchive() override;

    // Opens the archive on `device`, which the caller keeps; a closed device
    // is opened with `mode` and closed again by close(). With ReadOnly in
    // `mode` the entries are read, unless a read-write device is empty (a new
    // archive).
    bool open(QIODevice* device, QIODevice::OpenMode mode);
    // Opens the archive file at `path`. A writable archive is built in a
    // temporary file beside it that close() renames over `path`, so a failure
    // leaves the old file as it was.
    bool open(const QString& path, QIODevice::OpenMode mode);
    bool isOpen() const;
    QIODevice::OpenMode openMode() const;
    // Why the last operation that failed did, in words; opening clears it.
    QString errorString() const;
    // Writes what the back-end keeps pending and ends the session; false when
    // that failed (a file opened by path then keeps its old content).
    bool close();

    QList<ArchiveEntryPrivate> listEntries() const;
    QMap<QString, QVariant> archiveProperties() const;
    void setArchiveProperty(const QString& key, const QVariant& value);

    // Adds the rest of `source` (open for reading) as the entry `name`.
    bool add(const QString& name, QIODevice* source, int level = -1,
             QFile::Permissions permissions = {}, EntryType type = FileEntry);
    bool remove(const ArchiveEntryPrivate& entry);
    // Writes the bytes of the first entry called `name` to `target`, which
    // must be open for writing.
    bool extract(const QString& name, QIODevice* target) const;
    bool extract(const ArchiveEntryPrivate& entry, QIODevice* target) const;
    // Writes every entry beneath `directory`. Refuses the whole archive, and
    // writes nothing, when the path gate refuses one entry's name.
    bool extractAll(const QString& directory) const;

    // Entry names of the archive file at `archivePath`.
    virtual QStringList listContent(const QString& archivePath, bool* ok = nullptr);
    virtual int filesCount(const QString& archivePath, bool* ok = nullptr);
    // Writes a new archive file at `archivePath` holding `files`, a map from
    // entry name to the path of the file to store.
    virtual bool compress(const QString& archivePath, const QMap<QString, QString>& files, int level);
    // Writes a new archive file at `archivePath` holding every file below
    // `sourceDirectory`, named by their paths relative to it.
    bool compress(const QString& archivePath, const QString& sourceDirectory, unsigned char predefinedLevel);
    // The back-end's level for one of the byte values callers pass around:
    // 0 to 9 are themselves, every other value the back-end's default (-1).
    virtual int levelFromPredefinedValue(unsigned char value);

protected:
    // Fills entries() and properties() from the device.
    virtual bool readDictionnary() = 0;
    virtual bool addEntry(const QString& name, int level, QIODevice* source,
                          QFile::Permissions permissions, EntryType type) = 0;
    virtual bool removeEntry(const ArchiveEntryPrivate& entry) = 0;
    virtual bool extractEntry(const ArchiveEntryPrivate& entry, QIODevice* target) const = 0;
    // Writes what is pending (nothing for a read-only session) and ends the
    // back-end's session, whether or not that succeeded.
    virtual bool closeArchive() = 0;

    QIODevice* device() const;
    void reportError(int level, const QString& reason, const char* file, const char* function, int line) const;
    // Cuts the device after `size` bytes, so a rewritten archive keeps no
    // stale tail; false when the device can not be cut there.
    bool truncateDevice(qint64 size);
    QList<ArchiveEntryPrivate>& entries();
    QMap<QString, QVariant>& properties();

private:
    bool finish(bool keep);
    bool commitStagedFile();
    void reset();

    QIODevice* m_device = nullptr; // not owned unless it is m_file
    std::unique_ptr<QFile> m_file;
    QString m_targetPath; // set while m_file stages a new version of it
    QIODevice::OpenMode m_mode = QIODevice::NotOpen;
    bool m_closeDevice = false;
    QList<ArchiveEntryPrivate> m_entries;
    QMap<QString, QVariant> m_properties;
    mutable QString m_errorString;
};

} // namespace bvo
