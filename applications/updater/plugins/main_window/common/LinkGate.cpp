/*
 * Decides by scheme and scope whether a link reaches the desktop services; a refused one is logged
 * and reported as false.
 */
#include "LinkGate.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <vornik/Logger.h>

#include <QDesktopServices>

namespace bvo {
namespace updater {

bool bv_open_link(const QUrl& url, LinkScope scope)
{
    // The host scheme counts only in the wider scope; any other link must pass the web check
    // below.
    const bool hostLink = scope == LinkScope::WebAndHost && url.isValid() &&
                          url.scheme().compare(QLatin1String("bvo"), Qt::CaseInsensitive) == 0;
    if (!hostLink && !osmero::NetworkAccessManager::isWebUrl(url)) {
        BV_LOG(4, QStringLiteral("Link not opened: %1 (%2)")
                      .arg(osmero::NetworkAccessManager::loggableUrl(url),
                           scope == LinkScope::Web ? QStringLiteral("only http and https links are opened")
                                                   : QStringLiteral("only http, https and bvo links are opened")));
        return false;
    }
    // True means the system accepted the request, not that the page loaded.
    return QDesktopServices::openUrl(url);
}

} // namespace updater
} // namespace bvo
