/*
 * Forwards to QCoreApplication, which refers to argc and argv for its whole life.
 */
#include <vornik/CoreApplication.h>

namespace bvo {

CoreApplication::CoreApplication(int& argc, char** argv) : QCoreApplication(argc, argv)
{
}

CoreApplication::~CoreApplication() = default;

} // namespace bvo
