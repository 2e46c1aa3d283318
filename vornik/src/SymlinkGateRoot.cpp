/*
 * Checks paths against one fixed directory, trying a cheap route before the full check. The cheap
 * route looks at each name below the directory and confirms the path only if no link has to be
 * followed; its false means undecided, not outside, and hands the path to SymlinkGate::check(). It
 * relies on the directory's device and inode, recorded once under a mutex and compared again on
 * each use.
 */
#include <vornik/SymlinkGateRoot.h>

#include <QFile>
#include <QMutexLocker>

#include <cerrno>

#include <sys/stat.h>

namespace bvo {

SymlinkGateRoot::SymlinkGateRoot(const QString& directory) : m_directory(directory)
{
}

QString SymlinkGateRoot::check(const QString& path, SymlinkGate::LastName last) const
{
    if (confinedWithoutLinks(path, last))
        return QString();
    return SymlinkGate::check(path, {m_directory}, last);
}

bool SymlinkGateRoot::identify(dev_t* device, ino_t* inode) const
{
    QMutexLocker lock(&m_mutex);
    if (!m_identified) {
        // Taken as the directory once it exists and resolves: the full
        // check would take the same directory now.
        struct stat status;
        // A failure is not remembered, so a directory created later can still be identified by a
        // later call.
        if (SymlinkGate::resolve(m_directory).isEmpty()
            || ::stat(QFile::encodeName(m_directory).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            return false;
        m_device = status.st_dev;
        m_inode = status.st_ino;
        m_identified = true;
    }
    *device = m_device;
    *inode = m_inode;
    return true;
}

bool SymlinkGateRoot::confinedWithoutLinks(const QString& path, SymlinkGate::LastName last) const
{
    // Demands the directory, a slash and at least one more character: for "/srv/a", the path
    // "/srv/ab/x" has 'b' where the slash must be and is left to the full check.
    if (m_directory.isEmpty() || m_directory == QLatin1String("/") || m_directory.endsWith(QLatin1Char('/'))
        || path.size() <= m_directory.size() + 1 || !path.startsWith(m_directory)
        || path.at(m_directory.size()) != QLatin1Char('/') || path.endsWith(QLatin1Char('/')))
        return false;
    dev_t device;
    ino_t inode;
    if (!identify(&device, &inode))
        return false;
    QByteArray bytes = QFile::encodeName(path);
    // Measured again in bytes, since one QString character may encode to several.
    const int directoryEnd = QFile::encodeName(m_directory).size();
    if (bytes.size() <= directoryEnd || bytes.at(directoryEnd) != '/')
        return false;

    // The directory is still the one identified (through any link on its way).
    struct stat status;
    char* const text = bytes.data();
    // Cuts the path in place, so the directory is examined without a second buffer; the slash must
    // be back before the names are walked.
    text[directoryEnd] = '\0';
    const bool same = ::stat(text, &status) == 0 && status.st_dev == device && status.st_ino == inode;
    text[directoryEnd] = '/';
    if (!same)
        return false;

    int begin = directoryEnd + 1;
    while (begin < bytes.size()) {
        int end = bytes.indexOf('/', begin);
        const bool lastName = end < 0;
        if (lastName)
            end = bytes.size();
        const int length = end - begin;
        // A ".." could climb out of the directory, so such names go to the full check.
        if (length == 0 || (length == 1 && text[begin] == '.')
            || (length == 2 && text[begin] == '.' && text[begin + 1] == '.'))
            return false;
        // The last name is not followed here, so it does not matter whether it is a link.
        if (lastName && last == SymlinkGate::KeepLast)
            return true;
        text[end] = '\0';
        const int result = ::lstat(text, &status);
        const int error = errno;
        // After the last name, the byte at end is the array's own terminator and must stay zero.
        if (!lastName)
            text[end] = '/';
        if (result != 0)
            return error == ENOENT; // nothing below a missing name can lead out
        if (S_ISLNK(status.st_mode))
            return false;
        begin = end + 1;
    }
    return true;
}

} // namespace bvo
