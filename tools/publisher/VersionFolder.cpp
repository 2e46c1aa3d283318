#include "VersionFolder.h"

#include <bvo/osmero/ProjectNode.h>
#include <vornik/Filesystem.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {
namespace osmero {

namespace {

struct FolderCloser
{
    void operator()(DIR* folder) const { ::closedir(folder); }
};
using FolderStream = std::unique_ptr<DIR, FolderCloser>;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The length of the well-formed UTF-8 sequence (RFC 3629) that starts at
// `at`, or 0 when the byte there starts none.
int utf8SequenceAt(const QByteArray& bytes, int at)
{
    const auto byte = [&bytes](int i) { return i < bytes.size() ? uint(uchar(bytes.at(i))) : 0u; };
    const uint lead = byte(at);
    if (lead < 0x80)
        return 1;
    int length = 0;
    uint low = 0x80; // the range of the second byte, narrower after some leads
    uint high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;   // no overlong form
        high = lead == 0xED ? 0x9F : high; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;   // no overlong form
        high = lead == 0xF4 ? 0x8F : high; // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        const uint next = byte(at + i);
        if (next < (i == 1 ? low : 0x80u) || next > (i == 1 ? high : 0xBFu))
            return 0;
    }
    return length;
}

bool isUtf8(const QByteArray& bytes)
{
    for (int at = 0; at < bytes.size();) {
        const int length = utf8SequenceAt(bytes, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

// A name as a person can read it and type it back: every byte that is not
// part of a UTF-8 character, every control character and the byte order
// mark, as "\xHH"; a
// backslash doubled, so that it never reads as the start of one.
QString shownName(const QByteArray& bytes)
{
    QString shown;
    for (int at = 0; at < bytes.size();) {
        const int length = utf8SequenceAt(bytes, at);
        const uint lead = uchar(bytes.at(at));
        if (bytes.mid(at, 3) == "\xef\xbb\xbf") {
            // The byte order mark is invisible where the line is read.
            shown += QLatin1String("\\xef\\xbb\\xbf");
            at += 3;
        } else if (length == 0 || lead < 0x20 || lead == 0x7F) {
            shown += QStringLiteral("\\x%1").arg(lead, 2, 16, QLatin1Char('0'));
            ++at;
        } else if (lead == '\\') {
            shown += QLatin1String("\\\\");
            ++at;
        } else {
            shown += QString::fromUtf8(bytes.constData() + at, length);
            at += length;
        }
    }
    return shown;
}

// The tree files hold names as UTF-8 text: a name that is not UTF-8 would
// reach players as other bytes, or not at all. Nor would one that starts
// with a byte order mark: read as text, the mark is dropped, and the name
// would reach them as another.
bool isCarriedName(const QByteArray& name)
{
    return isUtf8(name) && !name.startsWith("\xef\xbb\xbf")
           && ProjectNode::isValidName(QString::fromUtf8(name), false);
}

// The folder an installed game keeps its own record in: published, it
// would stand in every player's game for that game's record.
const QByteArray SystemFolderName = ".osmero";

} // namespace

VersionFolder::VersionFolder(const QString& directory)
    : m_directory(directory), m_top(QDir(directory).absolutePath())
{
}

bool VersionFolder::fail(const QString& message)
{
    m_error = message;
    return false;
}

void VersionFolder::refuse(const QString& reason, const QByteArray& relative)
{
    m_refusals << QStringLiteral("%1: %2/%3").arg(reason, m_top, shownName(relative));
}

bool VersionFolder::list()
{
    m_files.clear();
    m_directories.clear();
    m_refusals.clear();
    const int fd = ::open(QFile::encodeName(m_top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("Can not read the folder %1: %2").arg(m_top, systemReason(errno)));
    if (!listFolder(fd, QByteArray(), true))
        return false;
    if (m_files.isEmpty())
        m_refusals << QStringLiteral("A version without a file can not be published: %1").arg(m_top);
    m_directories.sort();
    m_refusals.sort();
    return true;
}

bool VersionFolder::listFolder(int fd, const QByteArray& relative, bool carried)
{
    const QString shownFolder = relative.isEmpty() ? m_top : m_top + QLatin1Char('/') + shownName(relative);
    FolderStream folder(::fdopendir(fd));
    if (!folder) {
        const int error = errno;
        ::close(fd);
        return fail(QStringLiteral("Can not read the folder %1: %2").arg(shownFolder, systemReason(error)));
    }
    std::vector<std::pair<QByteArray, bool>> subfolders; // name, carried
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder.get());
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = relative.isEmpty() ? name : relative + '/' + name;
        struct stat status;
        if (::fstatat(::dirfd(folder.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(QStringLiteral("Can not read %1/%2: %3").arg(m_top, shownName(path), systemReason(errno)));
        if (relative.isEmpty() && name == SystemFolderName) {
            refuse(QStringLiteral("An installed game's own folder can not be published"), path);
            continue;
        }
        const bool nameCarried = isCarriedName(name);
        if (!nameCarried)
            refuse(QStringLiteral("Name not allowed in a tree"), path);
        if (S_ISLNK(status.st_mode)) {
            if (nameCarried)
                refuse(QStringLiteral("Symbolic links can not be published"), path);
        } else if (S_ISDIR(status.st_mode)) {
            // Below a refused name, only further names are looked for.
            subfolders.emplace_back(name, carried && nameCarried);
            if (carried && nameCarried)
                m_directories << QString::fromUtf8(path);
        } else if (!S_ISREG(status.st_mode) || quint64(status.st_size) > 0xFFFFFFFFu) {
            if (nameCarried)
                refuse(QStringLiteral("Not a regular file below 4 GiB"), path);
        } else if (carried && nameCarried) {
            File file;
            file.diskPath = m_top + QLatin1Char('/') + QString::fromUtf8(path);
            file.size = quint32(status.st_size);
            file.executable = ::faccessat(::dirfd(folder.get()), entry->d_name, X_OK, 0) == 0;
            m_files.insert(QString::fromUtf8(path), file);
        }
    }
    if (errno != 0)
        return fail(QStringLiteral("Can not read the folder %1: %2").arg(shownFolder, systemReason(errno)));
    for (const auto& subfolder : subfolders) {
        const QByteArray path = relative.isEmpty() ? subfolder.first : relative + '/' + subfolder.first;
        const int child = ::openat(::dirfd(folder.get()), subfolder.first.constData(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0)
            return fail(
                QStringLiteral("Can not read the folder %1/%2: %3").arg(m_top, shownName(path), systemReason(errno)));
        if (!listFolder(child, path, subfolder.second))
            return false;
    }
    return true;
}

bool VersionFolder::hash()
{
    for (File& file : m_files) {
        file.md5 = bvo::Filesystem::md5(file.diskPath);
        bool ok = false;
        file.crc32 = bvo::Filesystem::crc32(file.diskPath, &ok);
        if (file.md5.isEmpty() || !ok)
            return fail(QStringLiteral("Can not read %1").arg(file.diskPath));
    }
    return true;
}

} // namespace osmero
} // namespace bvo
