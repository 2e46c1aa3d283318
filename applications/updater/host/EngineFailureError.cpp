#include "EngineFailureError.h"

#include <bvo/osmero/FailureText.h>
#include <bvo/updater/UpdaterError.h>

namespace bvo {
namespace updater {

EngineFailureError::EngineFailureError(const osmero::FailureText& failure, int errorCode, const QString& center)
    : m_errorCode(errorCode)
{
    const osmero::FailureText::Host window{QStringLiteral("the updater"), center, true};
    m_text = failure.line(window);
    m_html = failure.headline().toHtmlEscaped();
    const QString hint = failure.hint(window);
    if (!hint.isEmpty())
        m_html += QStringLiteral("<br />") + hint.toHtmlEscaped();
    m_details = failure.summary();
}

int EngineFailureError::level() const
{
    return UpdaterError::Error;
}

} // namespace updater
} // namespace bvo
