#include "update/PersistentCache.h"

#include "update/CachedFileSignature.h"

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>

#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace bvo {
namespace osmero {

namespace {

const QByteArray VersionPrefix("/version:");
// Far above any real line (a project path stays below 4096 bytes); a longer
// line is damage and is skipped rather than read into memory whole.
constexpr qint64 MaxLineBytes = 64 * 1024;

bool isDigest(const QByteArray& hex)
{
    if (hex.size() != 32)
        return false;
    for (const char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

bool indexCanHold(const QString& path)
{
    return !path.isEmpty() && !path.contains(QLatin1Char('\n')) && !path.contains(QLatin1Char('|'));
}

} // namespace

PersistentCache::PersistentCache(const QDir& directory, unsigned short id)
    : LazyContentCache(directory, id), m_index(new QFile(directory.absoluteFilePath(indexFileName(id))))
{
}

PersistentCache::~PersistentCache() = default;

QString PersistentCache::indexFileName(unsigned short id)
{
    return QStringLiteral(".cache") + QString::number(id);
}

bool PersistentCache::open()
{
    if (m_index->isOpen())
        return true;
    bvLog(0) << "opening" << m_index->fileName();
    // An index cut short in a line gets a line feed before the next line;
    // after the first look, this object wrote every line itself.
    if (!m_tailChecked && m_index->size() > 0) {
        QFile tail(m_index->fileName());
        if (tail.open(QIODevice::ReadOnly) && tail.seek(tail.size() - 1))
            m_needsLineFeed = tail.read(1) != "\n";
    }
    m_tailChecked = true;
    if (!bvo::Filesystem::mkpathOpen(*m_index, QIODevice::WriteOnly | QIODevice::Append)) {
        BV_LOG(6, QStringLiteral("can not open ") + m_index->fileName());
        return false;
    }
    return true;
}

bool PersistentCache::appendLine(const QByteArray& line)
{
    if (!open())
        return false;
    QByteArray bytes;
    if (m_needsLineFeed)
        bytes += '\n';
    bytes += line;
    bytes += '\n';
    if (m_index->write(bytes) != bytes.size() || !m_index->flush()) {
        BV_LOG(5, QStringLiteral("can not write ") + m_index->fileName());
        return false;
    }
    m_needsLineFeed = false;
    return true;
}

bool PersistentCache::setExpiratyVersion(const bvo::VersionNumber& version)
{
    m_expiry = version;
    return appendLine(VersionPrefix + version.toString().toUtf8());
}

bool PersistentCache::update(const CachedFileSignature& entry)
{
    if (!indexCanHold(entry.path())) {
        BV_LOG(5, QStringLiteral("Cache index can not hold the path %1").arg(entry.path()));
        return false;
    }
    entry.setChecked(true);
    entry.setValid(true);
    // The index stays open: each line still reaches the system in one write
    // as it is made, so a killed run loses none, without an open and a
    // close per file.
    appendLine(entry.path().toUtf8() + '|' + entry.md5().toHex());
    return true;
}

bool PersistentCache::remove(const CachedFileSignature& entry, Forget forget)
{
    if (!indexCanHold(entry.path()) || !open())
        return false;
    if (forget == Forget::DeletingTheFile) {
        const QString path = filePath(entry.path());
        // Nothing left here is no error, known from one call.
        const int error = ::unlink(QFile::encodeName(path).constData()) == 0 ? 0 : errno;
        if (error != 0 && error != ENOENT)
            bvLog(5) << "Cant remove " << path << ":" << QString::fromLocal8Bit(std::strerror(error));
    }
    return appendLine('-' + entry.path().toUtf8());
}

void PersistentCache::clean()
{
    m_index->close();
    AbstractContentCache::clean();
}

QList<FileSignature> PersistentCache::loadFromFile()
{
    m_index->close();
    QFile file(m_index->fileName());
    if (!file.open(QIODevice::ReadOnly)) {
        BV_LOG(6, QStringLiteral("can not open ") + file.fileName());
        return QList<FileSignature>();
    }
    QHash<QString, QByteArray> files;
    while (!file.atEnd()) {
        QByteArray line = file.readLine(MaxLineBytes + 1);
        if (line.isEmpty())
            break;
        if (!line.endsWith('\n')) {
            // Cut short by a crash, or oversized: skip to the next line.
            BV_LOG(4, QStringLiteral("Cache index %1: incomplete or oversized line skipped").arg(file.fileName()));
            while (!line.endsWith('\n') && !file.atEnd())
                line = file.readLine(MaxLineBytes + 1);
            continue;
        }
        line.chop(1);
        const QList<QByteArray> parts = line.split('|');
        if (parts.size() == 2 && !parts.at(0).isEmpty() && (parts.at(1).isEmpty() || isDigest(parts.at(1)))) {
            files.insert(QString::fromUtf8(parts.at(0)), QByteArray::fromHex(parts.at(1)));
        } else if (parts.size() == 1 && line.startsWith(VersionPrefix)) {
            m_expiry = bvo::VersionNumber(QString::fromUtf8(line.mid(VersionPrefix.size())));
        } else if (parts.size() == 1 && line.size() > 1 && line.startsWith('-')) {
            // A removal never holds "|": a path that begins with "-" is an entry.
            files.remove(QString::fromUtf8(line.mid(1)));
        } else {
            BV_LOG(4, QStringLiteral("Cache index %1: line skipped: %2")
                          .arg(file.fileName(), QString::fromUtf8(line.left(200))));
        }
    }
    QList<FileSignature> result;
    result.reserve(files.size());
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        result.append(FileSignature(it.key(), it.value()));
    return result;
}

} // namespace osmero
} // namespace bvo
