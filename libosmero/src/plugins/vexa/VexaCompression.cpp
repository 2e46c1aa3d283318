/*
 * The archive class checks the version at the start of the file and leaves the rest to an
 * implementation object for that version. Reading creates this object, and so does the first add
 * or the close of a new archive. Each operation wraps the device in a fresh stream and passes it
 * on. closeArchive ends the session and drops the object.
 */
#include "VexaCompression.h"

#include "VexaCompressionV2_0.h"

#include <vornik/DataStream.h>
#include <vornik/Logger.h>
#include <vornik/VersionNumber.h>

namespace bvo {

VexaCompression::VexaCompression(QObject* parent)
    : AbstractArchive(parent)
{
}

VexaCompression::~VexaCompression() = default;

int VexaCompression::levelFromPredefinedValue(unsigned char)
{
    return 0;
}

bool VexaCompression::readDictionnary()
{
    // Dropped first, so that after a failed read extractEntry and removeEntry refuse instead of
    // using the previous archive's state.
    m_implementation.reset();
    QIODevice* archive = device();
    if (archive->size() < 2) {
        BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not read version"));
        return false;
    }
    DataStream stream(archive);
    qint8 major = 0;
    qint8 minor = 0;
    // The version is two signed bytes, major first: 2 and 1 give "2.1".
    if (!archive->seek(0) || (stream >> major >> minor).status() != QDataStream::Ok) {
        BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Can not read version"));
        return false;
    }
    const QString text = QStringLiteral("%1.%2").arg(major).arg(minor);
    BV_LOG(1, QStringLiteral("Format %1").arg(text));
    // Only 2.1 is accepted, whatever the implementation's class name suggests.
    if (VersionNumber(text) != VersionNumber("2.1")) {
        BV_ARCHIVE_ERROR(this, 5, QStringLiteral("Unrecognized version %1").arg(text));
        return false;
    }
    m_implementation = std::make_unique<VexaCompresionV2_0>(this);
    DataStream indexStream(archive);
    if (!m_implementation->readDictionnary(indexStream)) {
        m_implementation.reset();
        return false;
    }
    return true;
}

bool VexaCompression::addEntry(const QString& name, int level, QIODevice* source,
                               QFile::Permissions permissions, EntryType type)
{
    // An archive that was not read has no implementation yet, so the first entry creates it.
    if (!m_implementation)
        m_implementation = std::make_unique<VexaCompresionV2_0>(this);
    DataStream stream(device());
    return m_implementation->addEntry(stream, name, level, source, permissions, type);
}

bool VexaCompression::removeEntry(const ArchiveEntryPrivate& entry)
{
    if (!m_implementation)
        return false;
    DataStream stream(device());
    return m_implementation->removeEntry(stream, entry);
}

bool VexaCompression::extractEntry(const ArchiveEntryPrivate& entry, QIODevice* target) const
{
    if (!m_implementation)
        return false;
    DataStream stream(device());
    return m_implementation->extractEntry(stream, entry, target);
}

bool VexaCompression::closeArchive()
{
    bool ok = true;
    // Any writable session gets its index and trailer written here, even if nothing was added; a
    // read-only one is left untouched.
    if (openMode() != QIODevice::ReadOnly) {
        // A new archive closed without entries is still a whole, empty archive.
        if (!m_implementation)
            m_implementation = std::make_unique<VexaCompresionV2_0>(this);
        DataStream stream(device());
        ok = m_implementation->closeArchive(stream);
    }
    // Dropped on failure too, so that the next session starts afresh.
    m_implementation.reset();
    return ok;
}

} // namespace bvo
