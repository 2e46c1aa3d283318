#include <vornik/InMemorySettings.h>

#include <cerrno>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace bvo {

InMemorySettings::InMemorySettings(const QByteArray& content)
    : m_file(::memfd_create("settings", MFD_CLOEXEC))
{
    if (!m_file.isValid() || ::write(m_file.get(), content.constData(), size_t(content.size())) != content.size()) {
        m_why = QStringLiteral("a copy in memory of the settings: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        m_file = Descriptor();
    }
    // Settings of no file at all when the copy failed: a path that is never
    // a file, so that they stay empty.
    const QString path = m_file.isValid() ? QStringLiteral("/proc/self/fd/%1").arg(m_file.get()) : QString();
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

} // namespace bvo
