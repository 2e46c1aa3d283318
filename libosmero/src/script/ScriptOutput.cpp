#include "script/ScriptOutput.h"

#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

void ScriptOutput::print(const QString& text)
{
    if (m_left <= 0)
        return;
    const bool whole = text.size() <= m_left;
    Logger::instance().log(whole ? text : text.left(m_left), "", "", 0, 7);
    m_left -= whole ? text.size() : m_left;
    if (!whole)
        BV_LOG(4, QStringLiteral("The script's output passed %1 characters: the rest of it is not logged").arg(Bound));
}

void ScriptOutput::Relay::take(const QByteArray& bytes)
{
    // Past the bound, nothing more is kept, even waiting for a line end.
    if (m_output->m_left <= 0)
        return;
    m_line += bytes;
    int start = 0;
    for (int end = m_line.indexOf('\n'); end >= 0; end = m_line.indexOf('\n', start)) {
        m_output->print(QString::fromLocal8Bit(m_line.constData() + start, end - start));
        start = end + 1;
    }
    m_line.remove(0, start);
    // A line that never ends is logged as far as the bound allows.
    if (m_line.size() > m_output->m_left)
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
