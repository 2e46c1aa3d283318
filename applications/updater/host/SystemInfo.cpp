/*
 * Answers a few named questions about the system; the OS version is read from the os-release file
 * once, in the constructor, and kept.
 */
#include "SystemInfo.h"

#include <vornik/Filesystem.h>
#include <vornik/OsArchitecture.h>

namespace bvo {
namespace updater {

namespace {

// VERSION_ID=12 or VERSION_ID="12": shell-style assignments, one a line.
QString osReleaseValue(const QByteArray& content, const QByteArray& name)
{
    // The first matching line wins. The '=' in the prefix keeps a longer name that merely begins
    // with this one from matching.
    for (const QByteArray& line : content.split('\n')) {
        if (!line.startsWith(name + '='))
            continue;
        QByteArray value = line.mid(name.size() + 1).trimmed();
        // Takes off one pair of equal quotes: "12" with its quotes has size 4, and mid(1, 2)
        // leaves 12. A lone quote is too short to be a pair.
        if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\'')) && value.endsWith(value.at(0)))
            value = value.mid(1, value.size() - 2);
        return QString::fromUtf8(value);
    }
    return QString();
}

} // namespace

SystemInfo::SystemInfo(const QString& osReleaseFile, QObject* parent) : ISystemInfo(parent)
{
    QByteArray content;
    bvo::Filesystem::readContent(osReleaseFile, content);
    m_osVersion = osReleaseValue(content, "VERSION_ID");
}

QVariant SystemInfo::value(const char* key) const
{
    const QLatin1String name(key);
    if (name == QLatin1String("OsName"))
        return QStringLiteral("Linux");
    if (name == QLatin1String("OsArch"))
        return bvo::system::osArchitectureToString(bvo::system::osArchitecture());
    if (name == QLatin1String("OsVersion"))
        return m_osVersion;
    // An unknown key gives an invalid QVariant, unlike a missing version, which is a null string.
    return QVariant();
}

} // namespace updater
} // namespace bvo
