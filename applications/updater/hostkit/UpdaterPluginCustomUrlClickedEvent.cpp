/*
 * Carries a clicked URL and reads it as a command, with the host as the action and the query items
 * as its parameters.
 */
#include <bvo/updater/UpdaterPluginCustomUrlClickedEvent.h>

#include <QUrlQuery>

namespace bvo {
namespace updater {

UpdaterPluginCustomUrlClickedEvent::UpdaterPluginCustomUrlClickedEvent(const QUrl& url)
    : UpdaterPluginEvent(CustomUrlClicked), m_url(url)
{
}

QString UpdaterPluginCustomUrlClickedEvent::action() const
{
    // QUrl keeps hosts in lower case, so compare with lower-case names.
    return m_url.host();
}

QString UpdaterPluginCustomUrlClickedEvent::param(const QString& key) const
{
    const QUrlQuery query(m_url);
    return query.hasQueryItem(key) ? query.queryItemValue(key, QUrl::FullyDecoded) : QString();
}

} // namespace updater
} // namespace bvo
