#include "CustomUrlHandler.h"

#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginCustomUrlClickedEvent.h>

#include <vornik/Logger.h>

#include <QDesktopServices>

namespace bvo {
namespace updater {

CustomUrlHandler::CustomUrlHandler(UpdaterPluginApi* api, const QString& logDir, QObject* parent)
    : QObject(parent), m_api(api), m_logDir(logDir)
{
    QDesktopServices::setUrlHandler(QStringLiteral("bvo"), this, "handle");
}

CustomUrlHandler::~CustomUrlHandler()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("bvo"));
}

bool CustomUrlHandler::handle(const QUrl& url)
{
    auto* event = new UpdaterPluginCustomUrlClickedEvent(url);
    const QString action = event->action();
    const QString key = event->param(QStringLiteral("k"));
    const QString value = event->param(QStringLiteral("v"));
    if (m_api->postEvent(event))
        return true;
    if (action == QLatin1String("set-setting") && key == QLatin1String("launcher.java.force_embedded_version")
        && (value == QLatin1String("0") || value == QLatin1String("1"))) {
        m_api->setSetting(key, value == QLatin1String("1"), true);
        return true;
    }
    if (action == QLatin1String("diagnostictool-open")) {
        // The diagnostic material of this updater is its log.
        return QDesktopServices::openUrl(QUrl::fromLocalFile(m_logDir));
    }
    BV_LOG(4, QStringLiteral("Refused link %1").arg(url.toString()));
    return false;
}

} // namespace updater
} // namespace bvo
