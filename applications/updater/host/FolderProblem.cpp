/*
 * make() creates a folder step by step and turns the first obstacle into a path and an error
 * number; the text methods later build their sentences from these two and the owner. An error
 * number of 0 stands for no problem, so the texts make sense only when isNull() is false.
 */
#include "FolderProblem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {
namespace updater {

namespace {

const QString kStartAgain = QStringLiteral("then start the updater again.");

bool isDenied(int error)
{
    return error == EACCES || error == EPERM;
}

} // namespace

FolderProblem::FolderProblem(const QString& folder, const QString& path, int error)
    : m_folder(folder), m_path(path), m_error(error)
{
    struct stat status;
    // The owner matters only when permission was denied, and only when it is someone else. An id
    // without an account name is shown as a number, such as "user 1234".
    if (isDenied(error) && ::stat(QFile::encodeName(path).constData(), &status) == 0 && status.st_uid != geteuid()) {
        const QString name = QFileInfo(path).owner();
        m_owner = name.isEmpty() ? QStringLiteral("user %1").arg(status.st_uid) : name;
    }
}

FolderProblem FolderProblem::make(const QString& folder)
{
    const QString target = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList missing;
    QFileInfo existing(target);
    // Climbs to the nearest path that exists, collecting the missing ones outermost first. For
    // /data/a/b with only /data present, the list becomes /data/a, /data/a/b, the order mkdir
    // needs.
    while (!existing.exists() && !existing.isRoot()) {
        missing.prepend(existing.filePath());
        existing.setFile(existing.path());
    }
    if (!existing.isDir())
        return FolderProblem(folder, existing.filePath(), ENOTDIR);
    for (const QString& path : qAsConst(missing)) {
        // The process's umask narrows 0777, so the usual permissions of new folders apply.
        if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
            continue;
        // Saved at once, because the file checks below make system calls that may change errno.
        const int error = errno;
        // Something stands there already: a folder made meanwhile will do,
        // a file or a dangling link will not.
        if (error == EEXIST) {
            if (QFileInfo(path).isDir())
                continue;
            return FolderProblem(folder, path, ENOTDIR);
        }
        // The folder above refused it.
        return FolderProblem(folder, QFileInfo(path).path(), error);
    }
    // Creating a file in a folder takes both the right to write and the right to search it. A
    // folder that existed all along gets its first check here.
    if (::access(QFile::encodeName(target).constData(), W_OK | X_OK) != 0)
        return FolderProblem(folder, target, errno);
    return FolderProblem();
}

QString FolderProblem::headline() const
{
    return QStringLiteral("The updater can not keep its files in %1.").arg(m_folder);
}

QString FolderProblem::reason() const
{
    const QString word = QString::fromLocal8Bit(std::strerror(m_error));
    return m_owner.isEmpty() ? QStringLiteral("%1: %2").arg(m_path, word)
                             : QStringLiteral("%1: %2 (it belongs to %3)").arg(m_path, word, m_owner);
}

QString FolderProblem::advice() const
{
    if (m_error == ENOTDIR)
        return QStringLiteral("A file stands where a folder should be: move that file away or rename it, ")
               + kStartAgain;
    // Must come before the plain permission case below, which would otherwise tell players to
    // change a folder that is not theirs.
    if (isDenied(m_error) && !m_owner.isEmpty())
        return QStringLiteral("That folder belongs to %1, not to you: ask whoever manages this computer to give it "
                              "to your user, or to remove it, ")
                   .arg(m_owner)
               + kStartAgain;
    if (isDenied(m_error))
        return QStringLiteral("Give your user the right to write in that folder, ") + kStartAgain;
    if (m_error == EROFS)
        return QStringLiteral("Its disk is mounted read-only: mount it read-write, ") + kStartAgain;
    if (m_error == ENOSPC || m_error == EDQUOT)
        return QStringLiteral("Free some disk space, ") + kStartAgain;
    return QStringLiteral("Make sure your user may write there, ") + kStartAgain;
}

QString FolderProblem::text() const
{
    return QStringList{headline(), reason(), advice()}.join(QLatin1Char('\n'));
}

} // namespace updater
} // namespace bvo
