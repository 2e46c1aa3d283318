#include "local/WriteAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace bvo {
namespace osmero {

namespace {

bool refuse(const QString& path, int error, QString* reason)
{
    *reason = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
    return false;
}

// `path` itself when it exists, otherwise its nearest existing parent.
QString nearestExisting(const QString& path)
{
    QFileInfo existing(QDir::cleanPath(QDir(path).absolutePath()));
    while (!existing.exists() && !existing.isSymLink() && !existing.isRoot())
        existing.setFile(existing.path());
    return existing.filePath();
}

// `path` as a shell takes it: quoted when it holds more than plain names.
QString shellWord(const QString& path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:@%-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    return QLatin1Char('\'') + QString(path).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

QString ownerName(uid_t uid)
{
    const struct passwd* entry = getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

} // namespace

bool WriteAccess::checkFile(const QString& file, QString* reason)
{
    const QString path = QDir::cleanPath(QDir(file).absolutePath());
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) {
        // Missing, or below a file: the directory's check names what is
        // in the way.
        if (errno != ENOENT && errno != ENOTDIR)
            return refuse(path, errno, reason);
        return check(QFileInfo(path).path(), reason);
    }
    if (readOnlyFileSystem(path, reason))
        return false;
    if (faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0)
        return true;
    refuse(path, errno, reason);
    if (st.st_uid != geteuid())
        *reason += QStringLiteral(" (it belongs to %1)").arg(ownerName(st.st_uid));
    return false;
}

bool WriteAccess::readOnlyFileSystem(const QString& path, QString* reason)
{
    const QString existing = nearestExisting(path);
    struct statvfs fs;
    if (statvfs(QFile::encodeName(existing).constData(), &fs) != 0 || !(fs.f_flag & ST_RDONLY))
        return false;
    refuse(existing, EROFS, reason);
    return true;
}

bool WriteAccess::closedByItsMode(const QString& directory, QString* advice)
{
    return closedByTheirMode({directory}, advice);
}

bool WriteAccess::closedByTheirMode(const QStringList& directories, QString* advice)
{
    // Root is stopped by no mode.
    if (directories.isEmpty() || ::geteuid() == 0)
        return false;
    QStringList paths;
    mode_t missing = 0;
    for (const QString& directory : directories) {
        const QString path = nearestExisting(directory);
        const QByteArray name = QFile::encodeName(path);
        struct stat st;
        QString unused;
        // A read-only mount or an immutable folder stops its owner whatever
        // the mode.
        if (::stat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
            || readOnlyFileSystem(path, &unused))
            return false;
        const mode_t closed = (S_IWUSR | S_IXUSR) & ~st.st_mode;
        if (closed == 0 || faccessat(AT_FDCWD, name.constData(), W_OK | X_OK, AT_EACCESS) == 0 || errno != EACCES)
            return false;
        // What one folder lacks, adding it to another that has it already
        // changes nothing there: one command opens them all.
        missing |= closed;
        if (!paths.contains(path))
            paths << path;
    }
    QStringList words;
    for (const QString& path : qAsConst(paths))
        words << shellWord(path);
    const QString named = paths.size() == 1 ? paths.first()
                                            : QStringList(paths.mid(0, paths.size() - 1)).join(QStringLiteral(", "))
                                                  + QStringLiteral(" and ") + paths.last();
    const QString bits = QString(missing & S_IWUSR ? QStringLiteral("w") : QString())
                         + QString(missing & S_IXUSR ? QStringLiteral("x") : QString());
    *advice = QStringLiteral("Give yourself the right to write in %1: chmod u+%2 %3, then try again.")
                  .arg(named, bits, words.join(QLatin1Char(' ')));
    return true;
}

bool WriteAccess::check(const QString& directory, QString* reason)
{
    QString path = QDir::cleanPath(QDir(directory).absolutePath());
    struct stat st;
    while (stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno != ENOENT)
            return refuse(path, errno, reason);
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return refuse(path, ENOENT, reason);
        path = parent;
    }
    if (!S_ISDIR(st.st_mode))
        return refuse(path, ENOTDIR, reason);
    // Said as such, whoever asks: access() names it only to who may write.
    if (readOnlyFileSystem(path, reason))
        return false;
    // Writing in a directory takes both: adding its entries, and reaching
    // them; asked for the ids the process writes with.
    if (faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return refuse(path, errno, reason);
    return true;
}

} // namespace osmero
} // namespace bvo
