/*
 * Writes the port and the folders as command line arguments and reads the folders back. The two
 * directions must agree on option names and field order, as arguments runs in the engine and
 * folders in the service. An opened folder carries its device, inode and owner along, so its
 * identity survives the trip and not just its path.
 */
#include "service/ServiceCommandLine.h"

#include <vornik/SimpleCommandLineParser.h>

#include <QDir>

namespace bvo {
namespace osmero {

namespace {
const QString Allow = QStringLiteral("allow");
const QString AllowOpened = QStringLiteral("allow-opened");

// "device:inode:owner:/path"; the path may hold ':' itself.
bool readOpened(const QString& value, ServiceFolder* folder)
{
    // Only the first three ':' separate fields: "7:11:1000:/a:b" gives 7, 11, 1000 and the path
    // "/a:b". With fewer fields, value() yields an empty string, which fails to convert, and the
    // folder is refused.
    const QStringList numbers = value.section(QLatin1Char(':'), 0, 2).split(QLatin1Char(':'));
    const QString path = value.section(QLatin1Char(':'), 3);
    bool device = false;
    bool inode = false;
    bool owner = false;
    const bvo::ConfinedDirectory::Identity identity{dev_t(numbers.value(0).toULongLong(&device)),
                                                    ino_t(numbers.value(1).toULongLong(&inode))};
    const uid_t uid = uid_t(numbers.value(2).toUInt(&owner));
    if (!device || !inode || !owner || !QDir::isAbsolutePath(path))
        return false;
    *folder = ServiceFolder(path, identity, uid);
    return true;
}
} // namespace

QStringList ServiceCommandLine::arguments(quint16 port, const ServiceFolders& folders)
{
    QStringList arguments{QStringLiteral("--port=%1").arg(port)};
    for (const ServiceFolder& folder : folders) {
        if (!folder.isOpened()) {
            arguments << QStringLiteral("--%1=%2").arg(Allow, folder.path());
            continue;
        }
        // The path is filled in last: each arg call replaces the lowest marker left in the text,
        // so a path holding "%1" put in earlier would be altered by the next call.
        arguments << QStringLiteral("--%1=%2:%3:%4:%5")
                         .arg(AllowOpened)
                         .arg(quint64(folder.identity().device))
                         .arg(quint64(folder.identity().inode))
                         .arg(folder.owner())
                         .arg(folder.path());
    }
    return arguments;
}

ServiceFolders ServiceCommandLine::folders(const bvo::SimpleCommandLineParser& parser)
{
    ServiceFolders folders;
    // The folder the run opened (the game's) first, as the engine gives it.
    for (const QString& value : parser.values(AllowOpened)) {
        ServiceFolder folder;
        if (readOpened(value, &folder))
            folders << folder;
    }
    // A relative directory would be taken from wherever the service runs.
    for (const QString& path : parser.values(Allow)) {
        if (QDir::isAbsolutePath(path))
            folders << ServiceFolder(path);
    }
    return folders;
}

} // namespace osmero
} // namespace bvo
