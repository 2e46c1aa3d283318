/*
 * Connects its own triggered signal to the link gate with the default web-only scope; an empty or
 * invalid URL does nothing when triggered.
 */
#include "OpenLinkAction.h"

#include "LinkGate.h"

namespace bvo {
namespace updater {

OpenLinkAction::OpenLinkAction(const QString& text, const QUrl& url, QObject* parent)
    : QAction(text, parent), m_url(url)
{
    connect(this, &QAction::triggered, this, &OpenLinkAction::openLink);
}

bool OpenLinkAction::isValid() const
{
    return !m_url.isEmpty() && m_url.isValid();
}

void OpenLinkAction::openLink()
{
    if (isValid())
        bv_open_link(m_url);
}

} // namespace updater
} // namespace bvo
