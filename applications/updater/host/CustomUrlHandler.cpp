#include "CustomUrlHandler.h"

#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginCustomUrlClickedEvent.h>

#include <vornik/Logger.h>

#include <QDesktopServices>
#include <QStandardPaths>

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
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(m_logDir)))
            return true;
        const QString why = QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()
                                ? QStringLiteral("this desktop has no program that opens folders (xdg-open)")
                                : QStringLiteral("the desktop did not open it");
        BV_LOG(4, QStringLiteral("Can not open the log folder %1: %2").arg(m_logDir, why));
        // The one who asked is told where to look instead.
        m_api->call("onDetailsNotOpened",
                    Q_ARG(QString, tr("The updater's log is in %1. It could not be opened here: %2.").arg(m_logDir, why)));
        return false;
    }
    BV_LOG(4, QStringLiteral("Refused link %1").arg(url.toString()));
    return false;
}

} // namespace updater
} // namespace bvo
