#pragma once

#include <vornik/AbstractArchive.h>
#include <vornik/VornikExport.h>

#include <QByteArray>
#include <QList>

struct zip;

namespace bvo {

// Zip archives through libzip. A session either reads an archive from any
// seekable device or writes a new one; it does not change an existing zip.
// Levels: 0 stores, 1 to 9 deflate at that level, anything else deflates at
// libzip's default.
class VORNIK_EXPORT ZipCompression : public AbstractArchive
{
    Q_OBJECT

public:
    explicit ZipCompression(QObject* parent = nullptr);
    ~ZipCompression() override;

protected:
    bool readDictionnary() override;
    bool addEntry(const QString& name, int level, QIODevice* source,
                  QFile::Permissions permissions, EntryType type) override;
    bool removeEntry(const ArchiveEntryPrivate& entry) override;
    bool extractEntry(const ArchiveEntryPrivate& entry, QIODevice* target) const override;
    bool closeArchive() override;

private:
    bool startWriting();
    void discard();

    zip* m_zip = nullptr;
    bool m_writing = false;
    // Bytes of the added entries: libzip reads them only when it closes.
    QList<QByteArray> m_pending;
    // Where libzip's last write ended, to cut the device there.
    qint64 m_writtenEnd = 0;
};

} // namespace bvo
