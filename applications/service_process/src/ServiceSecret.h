#pragma once

#include <QByteArray>

namespace bvo {
namespace osmero {

// The secret the engine writes to the service's standard input when it
// starts it: 64 hex digits and a line end.
class ServiceSecret
{
public:
    ServiceSecret() = delete;

    // The raw secret read from standard input within `timeoutMs`; empty
    // when nothing valid came in time.
    static QByteArray readFromStandardInput(int timeoutMs);
};

} // namespace osmero
} // namespace bvo
