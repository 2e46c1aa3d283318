/*
 * Holds the latest filesystem failure of each thread as a text and a number. The other failed()
 * overloads end in the one taking words, which overwrites both, so a caller that wants the first
 * of several failures must stop recording after it.
 */
#include "FilesystemFailure.h"

#include <QDir>
#include <QFileDevice>

#include <cerrno>
#include <cstring>

namespace bvo {

namespace {

thread_local QString lastFailure;
thread_local int lastFailureNumber = 0;

} // namespace

void FilesystemFailure::clear()
{
    lastFailure.clear();
    lastFailureNumber = 0;
}

bool FilesystemFailure::failed(const QString& path, const QString& words, int number)
{
    lastFailure = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), words);
    lastFailureNumber = number;
    return false;
}

bool FilesystemFailure::failed(const QString& path, int error)
{
    failed(path, QString::fromLocal8Bit(std::strerror(error)));
    // Set after the call above, which stored its default number 0.
    lastFailureNumber = error;
    return false;
}

bool FilesystemFailure::failed(const QString& path, const QFileDevice& device, int fallback)
{
    // Copied first, since the calls below may change errno.
    const int error = errno;
    const QString words = device.errorString();
    if (device.error() != QFileDevice::NoError && !words.isEmpty() && words != QLatin1String("Unknown error"))
        return failed(path, words);
    return failed(path, error != 0 ? error : fallback);
}

QString FilesystemFailure::last()
{
    return lastFailure;
}

int FilesystemFailure::lastNumber()
{
    return lastFailureNumber;
}

} // namespace bvo
