#include <bvo/osmero/ozp/OsmeroPackLocalManager.h>

#include <vornik/Logger.h>
#include <vornik/PathGate.h>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>

namespace bvo {
namespace osmero {

namespace {
const qint64 kReadBlockSize = 10240;

// A file that stops taking bytes once the entry's announced size is
// reached: a hostile entry cannot fill the disk before its check fails.
struct BoundedFile
{
    QSaveFile* file;
    quint64 left;

    static bool write(const char* data, int len, void* user)
    {
        auto* self = static_cast<BoundedFile*>(user);
        if (quint64(len) > self->left)
            return false;
        self->left -= quint64(len);
        return self->file->write(data, len) == len;
    }
};
} // namespace

OsmeroPackLocalManager::OsmeroPackLocalManager(QIODevice* archive)
    : m_archive(archive)
{
}

bool OsmeroPackLocalManager::extract(const OsmeroPack::Header& header,
                                     OsmeroPackWriteCallback callback, QIODevice* device)
{
    return extractInto(header, callback, device);
}

bool OsmeroPackLocalManager::extractInto(const OsmeroPack::Header& header,
                                         OsmeroPackWriteCallback callback, void* userData)
{
    BV_LOG(0, QStringLiteral("Extracting %1").arg(header.path));
    if (!m_archive) {
        BV_LOG(5, QStringLiteral("NULL Archive"));
        return false;
    }
    if (!m_archive->isOpen() && !m_archive->open(QIODevice::ReadOnly)) {
        BV_LOG(5, QStringLiteral("Archive Can not be open"));
        return false;
    }
    // A file seeks past its end without complaint: the offset is checked
    // against what the data file holds.
    const bool beyondEnd = !m_archive->isSequential()
        && header.offset > quint64(m_archive->size());
    if (beyondEnd || header.offset > quint64(std::numeric_limits<qint64>::max())
        || !m_archive->seek(qint64(header.offset))) {
        BV_LOG(5, QStringLiteral("Can not seek to %1").arg(header.offset));
        return false;
    }

    OsmeroPackFileReader reader(header, callback, userData, static_cast<QIODevice*>(nullptr));
    if (!reader.init()) {
        BV_LOG(5, QStringLiteral("Extracting %1 : Initialization failed").arg(header.path));
        return false;
    }

    QByteArray block(int(kReadBlockSize), Qt::Uninitialized);
    quint64 done = 0;
    while (done < header.packedSize && !m_archive->atEnd()) {
        const qint64 wanted = qMin<qint64>(kReadBlockSize, qint64(header.packedSize - done));
        const qint64 got = m_archive->read(block.data(), wanted);
        // A read error, or no progress without an end: the final check
        // then fails on what arrived.
        if (got <= 0)
            break;
        done += quint64(got);
        if (!reader.decode(block.constData(), int(got))) {
            BV_LOG(5, QStringLiteral("Extracting %1 : decoding failed").arg(header.path));
            return false;
        }
    }

    if (!reader.finalize()) {
        BV_LOG(5, QStringLiteral("Extracting %1 : Finalization failed").arg(header.path));
        return false;
    }
    return true;
}

bool OsmeroPackLocalManager::extractTo(const OsmeroPack::Header& header, const QString& directory)
{
    // Entry paths come from the network: they never leave `directory`.
    bvo::PathGate::Rule rule = bvo::PathGate::Accepted;
    const QString target = bvo::PathGate::join(directory, header.path, &rule);
    if (target.isEmpty()) {
        BV_LOG(5, QStringLiteral("Extracting %1 : path refused: %2").arg(header.path, bvo::PathGate::ruleText(rule)));
        return false;
    }
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        BV_LOG(5, QStringLiteral("Extracting %1 : can not create its directory").arg(header.path));
        return false;
    }
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        BV_LOG(5, QStringLiteral("Extracting %1 : can not write %2").arg(header.path, target));
        return false;
    }
    BoundedFile bounded{&file, header.size};
    if (!extractInto(header, &BoundedFile::write, &bounded))
        return false; // the uncommitted QSaveFile leaves the old file alone
    if (!file.commit()) {
        BV_LOG(5, QStringLiteral("Extracting %1 : can not write %2").arg(header.path, target));
        return false;
    }
    return true;
}

} // namespace osmero
} // namespace bvo
