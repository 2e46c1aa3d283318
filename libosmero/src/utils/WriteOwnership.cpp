#include "utils/WriteOwnership.h"

#include <unistd.h>

namespace bvo {
namespace osmero {

bvo::FilesystemOptionsFlags WriteOwnership::options()
{
    // Only root may give a file away; for another process the files it
    // makes are its own, and asking would fail in a folder of another user.
    return ::geteuid() == 0 ? bvo::Filesystem::InheritOwnership : bvo::Filesystem::NoOptions;
}

} // namespace osmero
} // namespace bvo
