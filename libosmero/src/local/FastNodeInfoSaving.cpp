#include "local/FastNodeInfoSaving.h"

#include <bvo/osmero/ProjectNode.h>

#include "local/FileActions.h"

#include <vornik/ConfinedFilesystem.h>
#include <vornik/Filesystem.h>
#include <vornik/Logger.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {
namespace osmero {

namespace {

const char FIELD_SEP = '|';
constexpr int FieldCount = 8;
// Far above any real record (a tree path stays below 4096 bytes); a longer
// line is damage, and is skipped rather than read into memory whole.
constexpr qint64 MaxLineBytes = 64 * 1024;
// Ends a record cut short before the next one, so that it never reads as a
// whole record: with that many more separators a node record has too many
// fields, and a removal names a path no record can hold.
const QByteArray CutShortEnd = QByteArray(FieldCount, FIELD_SEP) + '\n';

bool isHex(const QByteArray& text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return text.size() % 2 == 0;
}

// Paths and component names are written as UTF-8 text (the local encoding
// on the systems the journal was made for), whatever the locale.
bool parseRecord(const QList<QByteArray>& fields, ProjectNodeInfo* info)
{
    bool typeOk = false;
    bool flagsOk = false;
    bool sizeOk = false;
    info->path = QString::fromUtf8(fields.at(0));
    const QByteArray& hash = fields.at(1);
    info->type = fields.at(2).toShort(&typeOk);
    info->flags = _ProjectNodeBase::FileAttributes(int(fields.at(3).toUInt(&flagsOk)));
    info->size = quint32(fields.at(4).toULongLong(&sizeOk) & 0xFFFFFFFFu);
    const QByteArray& date = fields.at(5);
    info->modificationDate = QDateTime::fromString(QString::fromLatin1(date), Qt::ISODate);
    info->version = bvo::VersionNumber(QString::fromLatin1(fields.at(6)));
    info->component = fields.at(7);
    if (!typeOk || !flagsOk || !sizeOk || !isHex(hash) || (!date.isEmpty() && !info->modificationDate.isValid()))
        return false;
    info->hash = QByteArray::fromHex(hash);
    return ProjectNode::isConfinedPath(info->path);
}

} // namespace

FastNodeInfoSaving::FastNodeInfoSaving(const QString& path, bool startEmpty, const bvo::ConfinedFilesystem* game,
                                       bvo::FilesystemOptionsFlags ownership)
    : m_file(new QFile(path, this)), m_game(game), m_ownership(ownership), m_startEmpty(startEmpty)
{
}

FastNodeInfoSaving::~FastNodeInfoSaving() = default;

bool FastNodeInfoSaving::load(bool create)
{
    if (m_loaded || m_file->isOpen())
        return true;
    if (m_game) {
        const bool read = m_startEmpty ? m_game->saveContent(QByteArray(), m_file->fileName(),
                                                             bvo::Filesystem::Overwrite | m_ownership)
                                       : readInGame();
        m_loaded = read;
        return read;
    }
    if (!m_file->exists() && !create)
        return true;
    if (!bvo::Filesystem::mkpathOpen(*m_file, QIODevice::ReadWrite,
                                     m_startEmpty ? bvo::Filesystem::Overwrite : bvo::Filesystem::NoOptions)) {
        BV_LOG(6, QStringLiteral("can not open ") + m_file->fileName());
        return false;
    }
    if (!m_startEmpty)
        readRecords();
    m_loaded = true;
    return true;
}

bool FastNodeInfoSaving::readInGame()
{
    const QString name = m_file->fileName();
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return true;
    // Not a link (O_NOFOLLOW), and not a pipe or device to hang on.
    struct stat st;
    int error = 0;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    if (error != 0) {
        BV_LOG(6, QStringLiteral("can not open %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(error))));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    if (!m_file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        BV_LOG(6, QStringLiteral("can not open %1: %2").arg(name, m_file->errorString()));
        return false;
    }
    readRecords();
    m_file->close();
    // Opened by its descriptor, the file forgot its name: the records that
    // follow are appended by it.
    m_file->setFileName(name);
    return true;
}

void FastNodeInfoSaving::readRecords()
{
    while (!m_file->atEnd()) {
        QByteArray line = m_file->readLine(MaxLineBytes + 1);
        if (line.isEmpty())
            break;
        if (!line.endsWith('\n')) {
            if (m_file->atEnd()) {
                BV_LOG(4, QStringLiteral("Node journal: incomplete last record skipped"));
                m_needsLineFeed = true;
                break;
            }
            BV_LOG(4, QStringLiteral("Node journal: oversized record skipped"));
            while (!line.endsWith('\n') && !m_file->atEnd())
                line = m_file->readLine(MaxLineBytes + 1);
            m_needsLineFeed = !line.endsWith('\n');
            continue;
        }
        line.chop(1);
        const QList<QByteArray> fields = line.split(FIELD_SEP);
        // A node record always has its eight fields and a removal record
        // never holds the separator: a path that begins with "-" is no
        // removal when it comes with a whole record.
        if (fields.size() == FieldCount) {
            ProjectNodeInfo info;
            if (parseRecord(fields, &info))
                keep(info);
            else
                BV_LOG(4, QStringLiteral("Node journal: invalid record skipped"));
        } else if (line.startsWith('-')) {
            m_nodes.remove(QString::fromUtf8(line.mid(1)));
        } else {
            BV_LOG(4, QStringLiteral("Node journal: malformed record skipped"));
        }
    }
}

bool FastNodeInfoSaving::append(const QByteArray& line)
{
    QByteArray bytes;
    if (m_needsLineFeed)
        bytes += CutShortEnd;
    bytes += line;
    bytes += '\n';
    bool written;
    if (m_actions)
        written = m_actions->appendOwnFirst(m_file->fileName(), bytes);
    else if (m_game)
        written = m_game->append(bytes, m_file->fileName(), m_ownership);
    else
        written = m_file->write(bytes) == bytes.size() && m_file->flush();
    if (written)
        m_needsLineFeed = false;
    return written;
}

bool FastNodeInfoSaving::update(const ProjectNodeInfo& info)
{
    // A record must read back as written: no field may hold the separator
    // or a line feed.
    if (!ProjectNode::isConfinedPath(info.path) || info.component.contains(FIELD_SEP)
        || info.component.contains('\n')) {
        BV_LOG(4, QStringLiteral("Node journal: can not record %1").arg(info.path));
        return false;
    }
    if (!load(true))
        return false;
    QByteArray line = info.path.toUtf8();
    line += FIELD_SEP;
    line += info.hash.toHex();
    line += FIELD_SEP;
    line += QByteArray::number(qint16(info.type));
    line += FIELD_SEP;
    line += QByteArray::number(uint(info.flags));
    line += FIELD_SEP;
    line += QByteArray::number(info.size);
    line += FIELD_SEP;
    // In UTC ("Z"), so the record keeps its instant across a time-zone
    // change; records written before, in local time, still read.
    line += info.modificationDate.toUTC().toString(Qt::ISODate).toLatin1();
    line += FIELD_SEP;
    line += info.version.toString().toLatin1();
    line += FIELD_SEP;
    line += info.component;
    if (!append(line))
        return false;
    keep(info);
    return true;
}

bool FastNodeInfoSaving::remove(const QString& path)
{
    if (!ProjectNode::isConfinedPath(path)) {
        BV_LOG(4, QStringLiteral("Node journal: can not record %1").arg(path));
        return false;
    }
    if (!load(true))
        return false;
    if (!append('-' + path.toUtf8()))
        return false;
    m_nodes.remove(path);
    return true;
}

bool FastNodeInfoSaving::appendRecords(const QByteArray& records)
{
    const int end = records.lastIndexOf('\n');
    if (end < 0)
        return true;
    // append() ends the last record with its line feed.
    return load(true) && append(records.left(end));
}

void FastNodeInfoSaving::keep(const ProjectNodeInfo& info)
{
    m_nodes.insert(info.path, Kept{m_written++, info});
}

QList<ProjectNodeInfo> FastNodeInfoSaving::nodes()
{
    load(false);
    // The hash's order changes with its seed: the order written does not.
    std::vector<const Kept*> kept;
    kept.reserve(size_t(m_nodes.size()));
    for (const Kept& k : qAsConst(m_nodes))
        kept.push_back(&k);
    std::sort(kept.begin(), kept.end(), [](const Kept* a, const Kept* b) { return a->written < b->written; });
    QList<ProjectNodeInfo> result;
    result.reserve(int(kept.size()));
    for (const Kept* k : kept)
        result.append(k->info);
    return result;
}

} // namespace osmero
} // namespace bvo
