/*
 * Maps project-relative paths to files below one directory and opens them for reading, remembering
 * why a read failed. A path first passes the gate in filePath(), then open() reads through the
 * confined file system, and a failure other than a missing file ends in the refusal table that
 * refusal() answers from. That table has its own mutex because const methods fill it. The base
 * versions of the entry methods touch no disk: they settle the entry's flags at most and report
 * success.
 */
#include "update/AbstractContentCache.h"

#include "update/CachedFileSignature.h"

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>
#include <vornik/PathGate.h>

#include <QFile>

#include <cerrno>

namespace bvo {
namespace osmero {

namespace {

bvo::ConfinedFilesystem confinedTo(const QDir& directory)
{
    bvo::ConfinedFilesystem::Directories directories;
    directories << QSharedPointer<const bvo::ConfinedDirectory>::create(QDir::cleanPath(directory.absolutePath()));
    return bvo::ConfinedFilesystem(directories);
}

} // namespace

// The file system is held by value, so the pointer given is not kept after construction.
AbstractContentCache::AbstractContentCache(const QDir& directory, unsigned short id,
                                           const bvo::ConfinedFilesystem* files)
    : m_id(id), m_directory(directory), m_files(files ? *files : confinedTo(directory))
{
}

AbstractContentCache::~AbstractContentCache() = default;

QString AbstractContentCache::filePath(const QString& relativePath) const
{
    bvo::PathGate::Rule rule = bvo::PathGate::Accepted;
    const QString path = bvo::PathGate::join(m_directory.absolutePath(), relativePath, &rule);
    // A control character stays out of the log as well.
    if (path.isEmpty())
        BV_LOG(4, QStringLiteral("Cache path refused: %1%2")
                      .arg(bvo::PathGate::ruleText(rule),
                           rule == bvo::PathGate::ControlCharacter ? QString() : QStringLiteral(": ") + relativePath));
    return path;
}

QSharedPointer<QFile> AbstractContentCache::open(const QString& relativePath) const
{
    const QString path = filePath(relativePath);
    if (path.isEmpty())
        return {};
    auto file = QSharedPointer<QFile>::create();
    if (m_files.openFile(path, file.data()))
        return file;
    // Must directly follow the failed openFile(): the reason is taken from the thread's last
    // error, which another file system call in between could replace.
    refuseUnlessMissing(relativePath);
    return {};
}

void AbstractContentCache::refuseUnlessMissing(const QString& relativePath) const
{
    // A folder where the file was (a path that changes kind between
    // versions), or a file where a folder on its way was, is a missing file.
    const int number = bvo::Filesystem::lastErrorNumber();
    if (number == ENOENT || number == ENOTDIR || number == EISDIR)
        return;
    const QString reason = bvo::Filesystem::lastError();
    BV_LOG(5, QStringLiteral("Not read: %1").arg(reason));
    QMutexLocker lock(&m_refusalsLock);
    // A later failure at the same path replaces its reason here, while m_firstRefusal keeps the
    // very first one. Failures on a, b, then a again leave a's newest reason in the table and a's
    // oldest as the first.
    m_refusals.insert(relativePath, reason);
    if (m_firstRefusal.isEmpty())
        m_firstRefusal = reason;
}

QString AbstractContentCache::refusal(const QString& relativePath) const
{
    QMutexLocker lock(&m_refusalsLock);
    // A path that has no recorded failure gives an empty string.
    return relativePath.isEmpty() ? m_firstRefusal : m_refusals.value(relativePath);
}

bool AbstractContentCache::contains(const CachedFileSignature& entry, FileCheck*) const
{
    entry.setChecked(true);
    entry.setValid(true);
    return true;
}

bool AbstractContentCache::update(const CachedFileSignature& entry)
{
    entry.setChecked(false);
    entry.setValid(false);
    return true;
}

bool AbstractContentCache::remove(const CachedFileSignature&, Forget)
{
    return true;
}

void AbstractContentCache::clean()
{
    const QString path = m_directory.absolutePath();
    bvLog(0) << "cleaning" << path;
    // A failed removal is only logged; the caller gets no result to test.
    if (!bvo::Filesystem::remove(path, bvo::Filesystem::Recursive))
        BV_LOG(4, QStringLiteral("Cache not cleaned"));
}

} // namespace osmero
} // namespace bvo
