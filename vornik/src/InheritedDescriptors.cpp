/*
 * Sets close-on-exec on the descriptors from 3 up: they stay open in this process but close in a
 * program it executes, while the standard streams are left as they are.
 */
#include <vornik/InheritedDescriptors.h>

#include <QDir>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace bvo {

bool InheritedDescriptors::keepFromChildren(QString* reason)
{
    if (::close_range(3, UINT_MAX, CLOSE_RANGE_CLOEXEC) == 0)
        return true;
    if (errno != ENOSYS && errno != EINVAL) {
        // Kept at once, as building the message may change errno.
        const int error = errno;
        *reason = QStringLiteral("root's open files could not be kept from what the run starts: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    // A kernel before 5.11: one descriptor at a time.
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        const int descriptor = name.toInt();
        // A name that is no number gives 0 and is passed over. The descriptor that listed the
        // folder is closed by now, so F_GETFD fails on it.
        const int flags = descriptor > 2 ? ::fcntl(descriptor, F_GETFD) : -1;
        if (flags >= 0)
            ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
    }
    return true;
}

} // namespace bvo
