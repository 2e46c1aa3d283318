/*
 * Ends a pack stream: blocks go to the caller's write function, and its refusal becomes
 * CONSUME_FAIL. Without such a function init fails, so the stage cannot start.
 */
#include <bvo/osmero/ozp/OsmeroPackStreamOutput.h>

namespace bvo {
namespace osmero {

OsmeroPackStreamOutput::OsmeroPackStreamOutput(WriteFunction write, void* userData)
    : m_write(write)
    , m_userData(userData)
{
}

bool OsmeroPackStreamOutput::doInit()
{
    return m_write != nullptr;
}

int OsmeroPackStreamOutput::doConsume(const char* data, int len, const char*&)
{
    if (!m_write)
        return CONSUME_FAIL;
    return m_write(data, len, m_userData) ? CONSUME_OK : CONSUME_FAIL;
}

bool OsmeroPackStreamOutput::doFinalize()
{
    return true;
}

} // namespace osmero
} // namespace bvo
