/*
 * Watches folders with one inotify descriptor and reports what was opened in them. The constructor
 * records each folder under its watch descriptor, which takeOpened() uses to turn queued events
 * back into paths. Events wait in the kernel until takeOpened() drains them.
 */
#include "OpenWatch.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

OpenWatch::OpenWatch(const QStringList& folders)
    : m_inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_inotify < 0) {
        m_error = QStringLiteral("inotify: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    for (const QString& folder : folders) {
        // IN_ONLYDIR makes the call fail for anything but a directory.
        const int watch = ::inotify_add_watch(m_inotify, QFile::encodeName(folder).constData(), IN_OPEN | IN_ONLYDIR);
        if (watch < 0) {
            m_error = QStringLiteral("can not watch %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        // Descriptor 1 belongs at index 0. The list is padded up to the descriptor, so the numbers
        // need not be consecutive.
        while (m_folders.size() < watch)
            m_folders << QString();
        m_folders[watch - 1] = folder;
    }
    m_ready = true;
}

OpenWatch::~OpenWatch()
{
    if (m_inotify >= 0)
        ::close(m_inotify);
}

QStringList OpenWatch::takeOpened()
{
    QStringList opened;
    if (m_inotify < 0)
        return opened;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        // The descriptor is non-blocking: an empty queue gives -1, which ends the loop.
        const ssize_t read = ::read(m_inotify, buffer, sizeof buffer);
        if (read <= 0)
            return opened;
        for (ssize_t at = 0; at < read;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events vary in size: len counts the name with its padding, and is 0 when the folder
            // itself was opened.
            at += ssize_t(sizeof(inotify_event)) + event->len;
            QString what;
            // An overflow event has descriptor -1 and belongs to no folder.
            if (event->mask & IN_Q_OVERFLOW)
                what = QStringLiteral("(opens lost)");
            else if (event->mask & IN_OPEN)
                what = m_folders.value(event->wd - 1)
                       + (event->len > 0 ? QLatin1Char('/') + QFile::decodeName(event->name) : QString());
            if (!what.isEmpty() && !opened.contains(what))
                opened << what;
        }
    }
}
