/*
 * Measures memory peaks from the kernel's own counters. start() resets the peak and notes the
 * resident size as the base that growth() subtracts, so it must succeed first.
 */
#include "PeakMemory.h"

#include <QByteArray>
#include <QFile>

#include <sys/resource.h>

bool PeakMemory::start()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return false;
    // QFile buffers the byte; closing sends it to the kernel before the base is read.
    clear.close();
    m_start = status("VmRSS");
    return m_start >= 0 && status("VmHWM") >= 0;
}

qint64 PeakMemory::growth() const
{
    return status("VmHWM") - m_start;
}

qint64 PeakMemory::ofChildren()
{
    struct rusage usage;
    // Linux gives ru_maxrss in kilobytes.
    return ::getrusage(RUSAGE_CHILDREN, &usage) == 0 ? qint64(usage.ru_maxrss) * 1024 : -1;
}

qint64 PeakMemory::status(const char* name)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith(prefix))
            continue;
        bool ok = false;
        // "VmRSS:  1234 kB" yields 1234, returned as 1263616 bytes.
        const qint64 kilobytes = line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong(&ok);
        return ok ? kilobytes * 1024 : -1;
    }
    return -1;
}
