#include <bvo/osmero/ozp/AbstractOsmeroPackStream.h>

namespace bvo {
namespace osmero {

AbstractOsmeroPackStream::~AbstractOsmeroPackStream() = default;

void AbstractOsmeroPackStream::initOutputSize(quint64)
{
}

bool AbstractOsmeroPackStream::init()
{
    if (!doInit())
        return false;
    return m_output ? m_output->init() : true;
}

bool AbstractOsmeroPackStream::consume(const char* data, int len)
{
    if (!data)
        return true;
    const char* out = nullptr;
    const int result = doConsume(data, len, out);
    if (result == CONSUME_OK || result == 0)
        return true;
    if (result < 0)
        return false;
    return m_output ? m_output->consume(out, result) : false;
}

bool AbstractOsmeroPackStream::finalize()
{
    if (!doFinalize())
        return false;
    return m_output ? m_output->finalize() : true;
}

void AbstractOsmeroPackStream::setOutput(const QSharedPointer<AbstractOsmeroPackStream>& output)
{
    m_output = output;
}

} // namespace osmero
} // namespace bvo
