#pragma once

#include <QString>

namespace bvo {
namespace osmero {

// Whether this process may write in a directory: add, replace and remove
// its files, or, while it is missing, make it.
class WriteAccess
{
public:
    // True when `directory`, or its nearest existing parent while it is
    // missing, lets this process write in it; false with the reason: the
    // path that refused and the system's word for it
    // ("/games: Permission denied").
    static bool check(const QString& directory, QString* reason);
};

} // namespace osmero
} // namespace bvo
