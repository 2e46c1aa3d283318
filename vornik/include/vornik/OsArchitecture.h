#pragma once

#include <vornik/VornikExport.h>

#include <QString>

namespace bvo {
namespace system {

// Processor architecture of the running system (not of this build).
enum OsArchitecture {
    UnknownArchitecture = 0,
    X86 = 1,
    X86_64 = 2,
    Arm = 3,
    Arm64 = 4,
};

VORNIK_EXPORT OsArchitecture osArchitecture();

// "x86", "x86_64", "arm", "arm64" or "unknown".
VORNIK_EXPORT QString osArchitectureToString(OsArchitecture architecture);

} // namespace system
} // namespace bvo
