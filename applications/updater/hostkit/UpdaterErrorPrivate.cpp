#include "UpdaterErrorPrivate.h"

namespace bvo {
namespace updater {

UpdaterErrorPrivate::UpdaterErrorPrivate(const QString& text, const QString& html, qint32 errorCode,
                                         UpdaterError::Level level)
    : m_text(text), m_html(html), m_errorCode(errorCode), m_level(level)
{
}

// A null text (never given) falls back; an empty one given on purpose stays.
QString UpdaterErrorPrivate::text() const
{
    return m_text.isNull() ? m_html : m_text;
}

QString UpdaterErrorPrivate::html() const
{
    return m_html.isEmpty() ? m_text : m_html;
}

} // namespace updater
} // namespace bvo
