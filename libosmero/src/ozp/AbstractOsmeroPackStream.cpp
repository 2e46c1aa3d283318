/*
 * Drives one stage of a chain through init(), any number of consume() calls and finalize(). Each
 * of these does the stage's own work first, through doInit(), doConsume() or doFinalize(), and
 * then calls the same method on m_output. The state lets calls through only in that order, and a
 * stage that has failed refuses the rest.
 */
#include <bvo/osmero/ozp/AbstractOsmeroPackStream.h>

#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

AbstractOsmeroPackStream::~AbstractOsmeroPackStream() = default;

void AbstractOsmeroPackStream::initOutputSize(quint64)
{
}

bool AbstractOsmeroPackStream::streamEnded() const
{
    return true;
}

QString AbstractOsmeroPackStream::errorString() const
{
    // The stage's own reason wins; without one the question goes down the chain, so the head can
    // answer for a later stage.
    if (!m_errorString.isEmpty() || !m_output)
        return m_errorString;
    return m_output->errorString();
}

void AbstractOsmeroPackStream::setErrorString(const QString& reason)
{
    if (m_errorString.isEmpty())
        m_errorString = reason;
}

bool AbstractOsmeroPackStream::refuse(const char* call) const
{
    const char* when = m_state == State::Created ? "before init"
                       : m_state == State::Ready ? "after init"
                       : m_state == State::Failed ? "after a failure"
                                                  : "after finalize";
    BV_LOG(4, QStringLiteral("Pack stream: %1 refused %2").arg(QLatin1String(call), QLatin1String(when)));
    return false;
}

bool AbstractOsmeroPackStream::init()
{
    if (m_state != State::Created)
        return refuse("init");
    if (!doInit()) {
        m_state = State::Failed;
        return false;
    }
    m_state = State::Ready;
    return m_output ? m_output->init() : true;
}

bool AbstractOsmeroPackStream::consume(const char* data, int len)
{
    // Null data passes before the state is looked at, so it succeeds even in a stage that has
    // failed.
    if (!data)
        return true;
    if (m_state != State::Ready)
        return refuse("consume");
    const char* out = nullptr;
    const int result = doConsume(data, len, out);
    // A positive result counts the bytes at out for the next stage; 0 and CONSUME_OK mean that
    // there is nothing to pass on. Any other result is a failure, and so are bytes with no stage
    // to take them.
    bool ok = result == CONSUME_OK || result == 0;
    if (result > 0)
        ok = m_output && m_output->consume(out, result);
    if (!ok)
        m_state = State::Failed;
    return ok;
}

bool AbstractOsmeroPackStream::finalize()
{
    if (m_state != State::Ready)
        return refuse("finalize");
    if (!doFinalize()) {
        m_state = State::Failed;
        return false;
    }
    m_state = State::Finalized;
    return m_output ? m_output->finalize() : true;
}

void AbstractOsmeroPackStream::setOutput(const QSharedPointer<AbstractOsmeroPackStream>& output)
{
    m_output = output;
}

} // namespace osmero
} // namespace bvo
