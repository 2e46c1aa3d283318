#include "update/UpdateStatistics.h"

namespace bvo {
namespace osmero {

UpdateStatistics* UpdateStatistics::instance()
{
    static UpdateStatistics statistics; // made once, thread-safely
    return &statistics;
}

} // namespace osmero
} // namespace bvo
