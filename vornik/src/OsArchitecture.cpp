#include <vornik/OsArchitecture.h>

#include <QSysInfo>

namespace bvo {
namespace system {

OsArchitecture osArchitecture()
{
    // Qt reads the running kernel's machine name here, so a 32-bit build on
    // a 64-bit system still reports the 64-bit architecture.
    const QString cpu = QSysInfo::currentCpuArchitecture();
    if (cpu == QLatin1String("x86_64"))
        return X86_64;
    if (cpu == QLatin1String("i386"))
        return X86;
    if (cpu == QLatin1String("arm64"))
        return Arm64;
    if (cpu.startsWith(QLatin1String("arm")))
        return Arm;
    return UnknownArchitecture;
}

QString osArchitectureToString(OsArchitecture architecture)
{
    switch (architecture) {
    case X86:
        return QStringLiteral("x86");
    case X86_64:
        return QStringLiteral("x86_64");
    case Arm:
        return QStringLiteral("arm");
    case Arm64:
        return QStringLiteral("arm64");
    case UnknownArchitecture:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace system
} // namespace bvo
