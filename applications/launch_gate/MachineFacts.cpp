#include "MachineFacts.h"

#include <QFile>
#include <QMessageAuthenticationCode>

#include <sys/utsname.h>
#include <unistd.h>

namespace {

const QByteArray none("(null)");

// Not a secret: it only separates this application's machine id from others.
const QByteArray applicationKey("com.brenvo.quenzo.launchgate.serial");

} // namespace

MachineFacts MachineFacts::current(const QString& machineIdPath)
{
    MachineFacts facts;
    utsname system{};
    if (uname(&system) == 0) {
        facts.systemName = QString::fromLocal8Bit(system.sysname);
        facts.version = SystemVersion::fromRelease(QString::fromLatin1(system.release));
        facts.arch = architectureTag(system.machine);
    }
    facts.serial = serialOf(machineIdPath);
    const char* login = getlogin();
    facts.login = login ? QByteArray(login) : none;
    return facts;
}

QByteArray MachineFacts::architectureTag(const QByteArray& machine)
{
    if (machine == "x86_64")
        return "x64";
    if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686")
        return "x86";
    if (machine == "aarch64")
        return "arm64";
    return machine;
}

QByteArray MachineFacts::serialOf(const QString& machineIdPath)
{
    QFile file(machineIdPath);
    if (!file.open(QIODevice::ReadOnly))
        return none;
    // A machine id is 32 hex digits and a line break; read no more than a line.
    const QByteArray id = file.read(256).trimmed();
    if (id.isEmpty())
        return none;
    return QMessageAuthenticationCode::hash(id, applicationKey, QCryptographicHash::Sha256).toHex().left(32);
}
