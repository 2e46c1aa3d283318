#pragma once

#include <vornik/VornikExport.h>

#include <QObject>

namespace bvo {

// Library-wide enumerations with a meta-object, so that their key names can
// be looked up at run time (bvo::Global::staticMetaObject).
namespace Global {
Q_NAMESPACE_EXPORT(VORNIK_EXPORT)

// Operating systems, as bits so that a set of them fits in one mask. The
// values are those files and the update center use (OperatingSystem).
enum OS {
    Windows = 1,
    Linux = 2,
    MacOsX = 4,
};
Q_ENUM_NS(OS)

} // namespace Global

} // namespace bvo
