#include "FilesystemFailure.h"

#include <QDir>
#include <QFileDevice>

#include <cerrno>
#include <cstring>

namespace bvo {

namespace {

thread_local QString lastFailure;

} // namespace

void FilesystemFailure::clear()
{
    lastFailure.clear();
}

bool FilesystemFailure::failed(const QString& path, const QString& words)
{
    lastFailure = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), words);
    return false;
}

bool FilesystemFailure::failed(const QString& path, int error)
{
    return failed(path, QString::fromLocal8Bit(std::strerror(error)));
}

bool FilesystemFailure::failed(const QString& path, const QFileDevice& device, int fallback)
{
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

} // namespace bvo
