/*
 * Reads and writes zip archives through libzip on the QIODevice that the archive base class holds.
 * An archive is either read or written: readDictionnary opens it and lists its entries for
 * extractEntry, while the first addEntry starts a new one. libzip reaches the device through a
 * callback, which shares the end of the written bytes with the class by pointer. Added data stays
 * in memory until closeArchive, where libzip compresses and writes it and the device is cut to the
 * new length. discard gives up the open archive and resets the shared state.
 */
#include <vornik/ZipCompression.h>

#include <vornik/HashCrc32.h>
#include <vornik/Logger.h>

#include <zip.h>

#include <limits>

namespace bvo {

namespace {

const qint64 copyChunk = 131072;

// The archive's device as a libzip source. Reading serves an existing
// archive; writing goes straight to the device, which holds a new archive
// (AbstractArchive stages files opened by path, so a failure loses nothing).
struct DeviceSource
{
    QIODevice* device;
    bool writable;
    qint64* writtenEnd; // owned by the archive, which outlives the source
    // Kept between calls: libzip asks for the reason of a failure with a later ZIP_SOURCE_ERROR.
    zip_error_t error;
};

zip_int64_t failWith(DeviceSource* source, int code)
{
    zip_error_set(&source->error, code, 0);
    return -1;
}

// What data and length mean depends on the command: a buffer to fill or to write, or a packed
// argument struct. A negative result means failure, with the reason left in source->error.
zip_int64_t deviceSourceCallback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* source = static_cast<DeviceSource*>(userdata);
    QIODevice* device = source->device;
    // The length comes as 64 bits unsigned; capped at the largest int, it fits the signed size
    // QIODevice takes. A read may then return fewer bytes than asked.
    const qint64 chunk = qint64(qMin<zip_uint64_t>(length, std::numeric_limits<int>::max()));
    switch (command) {
    case ZIP_SOURCE_OPEN:
        return device->seek(0) ? 0 : failWith(source, ZIP_ER_SEEK);
    case ZIP_SOURCE_READ: {
        const qint64 read = device->read(static_cast<char*>(data), chunk);
        return read < 0 ? failWith(source, ZIP_ER_READ) : read;
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source->error);
        if (!stat)
            return -1;
        zip_stat_init(stat);
        stat->size = zip_uint64_t(device->size());
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&source->error);
        delete source;
        return 0;
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_SEEK_WRITE: {
        // An offset from the end needs the right end. In reading it is the device's size: 22 bytes
        // back from the end of 1000 gives 978. In writing it is the highest byte written so far,
        // as the device may still hold a longer old content: with 300 bytes written over 5000, the
        // end is 300.
        const zip_uint64_t end = command == ZIP_SOURCE_SEEK ? zip_uint64_t(device->size())
                                                            : zip_uint64_t(*source->writtenEnd);
        const zip_int64_t to = zip_source_seek_compute_offset(zip_uint64_t(device->pos()), end, data,
                                                              length, &source->error);
        if (to < 0)
            return -1;
        return device->seek(to) ? 0 : failWith(source, ZIP_ER_SEEK);
    }
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_TELL_WRITE:
        return device->pos();
    case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0; // no bytes is no zip archive
    case ZIP_SOURCE_BEGIN_WRITE:
        *source->writtenEnd = 0;
        return device->seek(0) ? 0 : failWith(source, ZIP_ER_SEEK);
    case ZIP_SOURCE_WRITE: {
        // A short write counts as a failure. The written end only moves up: after 300 bytes, a
        // rewrite of bytes 14 to 25 leaves the position at 26 and the end at 300.
        if (device->write(static_cast<const char*>(data), chunk) != chunk)
            return failWith(source, ZIP_ER_WRITE);
        *source->writtenEnd = qMax(*source->writtenEnd, device->pos());
        return chunk;
    }
    case ZIP_SOURCE_SUPPORTS:
        // Without the write commands libzip treats the archive as read-only. Each list ends with
        // -1, which tells the variadic function where to stop.
        if (source->writable) {
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
                ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
                ZIP_SOURCE_ACCEPT_EMPTY, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
                ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_SEEK_WRITE,
                ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
        }
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
                                              ZIP_SOURCE_ACCEPT_EMPTY, -1);
    default:
        return failWith(source, ZIP_ER_OPNOTSUPP);
    }
}

// Opens `device` as a zip archive with `flags`; null and the reason in
// `reason` on failure.
zip* openOnDevice(QIODevice* device, bool writable, qint64* writtenEnd, int flags, QString* reason)
{
    auto* state = new DeviceSource{device, writable, writtenEnd, {}};
    zip_error_init(&state->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(deviceSourceCallback, state, &error);
    if (!source) {
        zip_error_fini(&state->error);
        delete state;
    }
    // On success the archive takes over the source; on failure it stays with the caller, and
    // freeing it below deletes the state through ZIP_SOURCE_FREE. The message is built before
    // zip_error_fini releases the error.
    zip* archive = source ? zip_open_from_source(source, flags, &error) : nullptr;
    if (!archive) {
        *reason = QStringLiteral("Can not open the zip archive: %1").arg(QString::fromUtf8(zip_error_strerror(&error)));
        if (source)
            zip_source_free(source);
    }
    zip_error_fini(&error);
    return archive;
}

// What an archive without entries holds: its end-of-central-directory record.
const char emptyZip[22] = {'P', 'K', 5, 6};

} // namespace

ZipCompression::ZipCompression(QObject* parent)
    : AbstractArchive(parent)
{
}

ZipCompression::~ZipCompression()
{
    discard();
}

void ZipCompression::discard()
{
    // zip_discard drops the archive unwritten and frees its sources with it, so it comes before
    // the reset of m_writtenEnd and of the buffers those sources point to.
    if (m_zip)
        zip_discard(m_zip);
    m_zip = nullptr;
    m_writing = false;
    m_pending.clear();
    m_writtenEnd = 0;
}

bool ZipCompression::readDictionnary()
{
    discard();
    QString reason;
    m_zip = openOnDevice(device(), false, &m_writtenEnd, ZIP_RDONLY | ZIP_CHECKCONS, &reason);
    if (!m_zip) {
        BV_ARCHIVE_ERROR(this, 5, reason);
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // stat.valid tells which fields libzip filled in. An entry without a name or a size makes
        // the whole reading fail, as extractEntry needs the size to check what it copies; a
        // missing checksum or time becomes 0 below.
        if (zip_stat_index(m_zip, zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)
            || !(stat.valid & ZIP_STAT_SIZE)) {
            BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not read entry %1 of the zip archive: %2")
                          .arg(index)
                          .arg(QString::fromUtf8(zip_strerror(m_zip))));
            discard();
            return false;
        }
        ArchiveEntryPrivate entry;
        entry.name = QString::fromUtf8(stat.name);
        entry.size = stat.size;
        // The entry's index in the archive, not a byte position: extractEntry hands it to
        // zip_fopen_index.
        entry.offset = quint64(index);
        entry.crc32 = (stat.valid & ZIP_STAT_CRC) ? stat.crc : 0;
        entry.modificationTime = (stat.valid & ZIP_STAT_MTIME) ? quint32(stat.mtime) : 0;
        entry.flags = entry.name.endsWith(QLatin1Char('/')) ? ArchiveEntryPrivate::DirectoryFlag
                                                            : ArchiveEntryPrivate::FileFlag;
        entries().append(entry);
    }
    return true;
}

bool ZipCompression::startWriting()
{
    if (openMode() & QIODevice::ReadOnly) {
        BV_ARCHIVE_ERROR(this, 5, QStringLiteral("A zip archive is either read or written, not both"));
        return false;
    }
    QString reason;
    // ZIP_TRUNCATE makes libzip ignore what the device holds; the device is written when
    // closeArchive calls zip_close.
    m_zip = openOnDevice(device(), true, &m_writtenEnd, ZIP_CREATE | ZIP_TRUNCATE, &reason);
    m_writing = m_zip != nullptr;
    if (!m_writing)
        BV_ARCHIVE_ERROR(this, 5, reason);
    return m_writing;
}

bool ZipCompression::addEntry(const QString& name, int level, QIODevice* source,
                              QFile::Permissions, EntryType type)
{
    if (type != FileEntry) {
        BV_ARCHIVE_ERROR(this, 4, QStringLiteral("Only files go into a zip archive: %1").arg(name));
        return false;
    }
    if (!m_writing && !startWriting())
        return false;
    const QByteArray bytes = source->readAll();
    // The last argument, 0, leaves the buffer ours: libzip keeps the pointer and reads from it in
    // zip_close, so m_pending must hold the bytes until then.
    zip_source_t* data = zip_source_buffer(m_zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
    const zip_int64_t index =
        data ? zip_file_add(m_zip, name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8) : -1;
    // libzip takes over the source only when zip_file_add succeeds, so a refused one is freed
    // here, after the message has read the archive's error.
    if (index < 0) {
        BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not add %1 to the zip archive: %2")
                      .arg(name, QString::fromUtf8(zip_strerror(m_zip))));
        if (data)
            zip_source_free(data);
        return false;
    }
    // Shares the block that bytes points to instead of copying it, so the pointer given to libzip
    // stays good.
    m_pending.append(bytes);
    // Level 0 stores the bytes, others deflate them. Level 12 is cut to 9, and a negative level
    // gives strength 0, libzip's default.
    const zip_int32_t method = level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    const zip_uint32_t strength = level > 0 ? zip_uint32_t(qMin(level, 9)) : 0;
    if (zip_set_file_compression(m_zip, zip_uint64_t(index), method, strength) != 0) {
        BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not set the compression of %1: %2")
                      .arg(name, QString::fromUtf8(zip_strerror(m_zip))));
        // Takes the entry back out, so that closeArchive does not write one that was reported as
        // failed.
        zip_delete(m_zip, zip_uint64_t(index));
        return false;
    }
    ArchiveEntryPrivate entry;
    entry.name = name;
    entry.size = quint64(bytes.size());
    entry.offset = quint64(index);
    entry.crc32 = HashCrc32::crc(bytes);
    entry.flags = ArchiveEntryPrivate::FileFlag;
    entries().append(entry);
    return true;
}

bool ZipCompression::removeEntry(const ArchiveEntryPrivate& entry)
{
    BV_ARCHIVE_ERROR(this, 4, QStringLiteral("Can not remove %1: zip archives are not changed in place").arg(entry.name));
    return false;
}

bool ZipCompression::extractEntry(const ArchiveEntryPrivate& entry, QIODevice* target) const
{
    if (!m_zip || m_writing) {
        BV_ARCHIVE_ERROR(this, 4, QStringLiteral("No zip archive open for reading"));
        return false;
    }
    zip_file_t* file = zip_fopen_index(m_zip, entry.offset, 0);
    if (!file) {
        BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not open %1 in the zip archive: %2")
                      .arg(entry.name, QString::fromUtf8(zip_strerror(m_zip))));
        return false;
    }
    QByteArray chunk(int(copyChunk), Qt::Uninitialized);
    quint64 copied = 0;
    bool ok = true;
    for (;;) {
        const zip_int64_t read = zip_fread(file, chunk.data(), zip_uint64_t(chunk.size()));
        if (read < 0) {
            BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not read %1 from the zip archive: %2")
                          .arg(entry.name, QString::fromUtf8(zip_file_strerror(file))));
            ok = false;
            break;
        }
        if (read == 0)
            break;
        copied += quint64(read);
        // Checked before the write, so the target receives no chunk that passes the listed size.
        // An entry of 200000 bytes may come as 131072 and 68928, then a read of 0 ends the loop.
        if (copied > entry.size) {
            BV_ARCHIVE_ERROR(this, 5, QStringLiteral("%1 holds more than its %2 bytes").arg(entry.name).arg(entry.size));
            ok = false;
            break;
        }
        if (target->write(chunk.constData(), read) != read) {
            BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not write %1 content: %2").arg(entry.name, target->errorString()));
            ok = false;
            break;
        }
    }
    if (ok && copied != entry.size) {
        BV_ARCHIVE_ERROR(this, 5, QStringLiteral("%1 ends after %2 of its %3 bytes").arg(entry.name).arg(copied).arg(entry.size));
        ok = false;
    }
    const int closed = zip_fclose(file);
    if (ok && closed != 0) {
        BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not read %1 from the zip archive (error %2)").arg(entry.name).arg(closed));
        ok = false;
    }
    return ok;
}

bool ZipCompression::closeArchive()
{
    bool ok = true;
    if (m_writing) {
        // zip_close reads the pending buffers, compresses them and writes the device. On success
        // it has freed the archive, so m_zip must be null before discard; on failure the archive
        // is still ours and discard frees it.
        if (zip_close(m_zip) == 0) {
            m_zip = nullptr;
            // Cuts off the rest of a longer old content, and needs m_writtenEnd before discard
            // sets it to 0.
            ok = truncateDevice(m_writtenEnd);
        } else {
            BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not write the zip archive: %1")
                          .arg(QString::fromUtf8(zip_strerror(m_zip))));
            ok = false;
        }
    } else if (!m_zip && (openMode() & QIODevice::WriteOnly)) {
        // Nothing was added: libzip would write nothing at all.
        ok = device()->seek(0) && device()->write(emptyZip, sizeof(emptyZip)) == sizeof(emptyZip)
            && truncateDevice(sizeof(emptyZip));
        if (!ok)
            BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not write the zip archive: %1").arg(device()->errorString()));
    }
    discard();
    return ok;
}

} // namespace bvo
