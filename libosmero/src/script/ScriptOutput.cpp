#include "script/ScriptOutput.h"

#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

ScriptOutput::ScriptOutput()
    : m_bound(Bound, QStringLiteral("The script's lines passed %1 characters: the rest of them is not logged").arg(Bound))
{
}

void ScriptOutput::print(const QString& text)
{
    const int taken = m_bound.takeWhole(text.size());
    if (taken > 0 || (text.isEmpty() && m_bound.left() > 0)) {
        // Counted here, whole: not cut as the engine's lines are.
        const LogBound::Scope whole(nullptr);
        Logger::instance().log(taken == text.size() ? text : text.left(taken), "", "", 0, 7);
    }
    if (taken < text.size())
        m_bound.cut();
}

void ScriptOutput::Relay::take(const QByteArray& bytes)
{
    // Past the bound, nothing more is kept, even waiting for a line end.
    if (m_output->m_bound.left() <= 0)
        return;
    m_line += bytes;
    int start = 0;
    for (int end = m_line.indexOf('\n'); end >= 0; end = m_line.indexOf('\n', start)) {
        m_output->print(QString::fromLocal8Bit(m_line.constData() + start, end - start));
        start = end + 1;
    }
    m_line.remove(0, start);
    // A line that never ends is logged as far as the bound allows.
    if (m_line.size() > m_output->m_bound.left())
        end();
}

void ScriptOutput::Relay::end()
{
    if (!m_line.isEmpty())
        m_output->print(QString::fromLocal8Bit(m_line));
    m_line.clear();
}

} // namespace osmero
} // namespace bvo
