/*
 * Limits how much text a thread may log while a Scope has a bound in force. Logger finds the bound
 * through current() and passes messages to admit(), which counts them down; the first that does
 * not fit is replaced by the cut line, and later ones are dropped.
 */
#include <vornik/LogBound.h>

#include <vornik/Logger.h>

namespace bvo {

namespace {

thread_local LogBound* currentBound = nullptr;

} // namespace

LogBound::LogBound(int characters, const QString& cutLine) : m_left(characters), m_cutLine(cutLine)
{
}

int LogBound::takeWhole(int characters)
{
    if (m_cut)
        return 0;
    if (characters <= m_left) {
        m_left -= characters;
        return characters;
    }
    // With 10 left, a request for 15 gets those 10 and leaves 0; the bound is not cut by this
    // alone.
    const int taken = m_left;
    m_left = 0;
    return taken;
}

QString LogBound::quoted(const QString& text)
{
    if (text.size() <= LineLength)
        return text;
    return text.left(LineLength) + QStringLiteral("... (%1 characters)").arg(text.size());
}

void LogBound::cut()
{
    if (m_cut)
        return;
    m_cut = true;
    // Lifts the bound for this one message: with m_cut set, admit() would drop the cut line
    // itself.
    const Scope none(nullptr);
    BV_LOG(4, m_cutLine);
}

bool LogBound::admit(QString& message, int& level)
{
    if (m_cut)
        return false;
    message = quoted(message);
    if (message.size() <= m_left) {
        m_left -= message.size();
        return true;
    }
    m_left = 0;
    m_cut = true;
    // Rewritten in place, not logged from here, because Logger::log() calls this with its mutex
    // held.
    message = m_cutLine;
    level = 4;
    return true;
}

LogBound* LogBound::current()
{
    return currentBound;
}

LogBound::Scope::Scope(LogBound* bound) : m_previous(currentBound)
{
    currentBound = bound;
}

LogBound::Scope::~Scope()
{
    currentBound = m_previous;
}

} // namespace bvo
