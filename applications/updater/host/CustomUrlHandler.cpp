/*
 * Links opened through QDesktopServices in this process arrive in handle(), which offers them to
 * the plug-ins and then acts on the few it knows itself. Opening the log folder can fail twice: at
 * once, when open() returns false, or later through the opener's failed signal. Both ways meet in
 * notOpened().
 */
#include "CustomUrlHandler.h"

#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginCustomUrlClickedEvent.h>

#include <vornik/Logger.h>

#include <QDesktopServices>

namespace bvo {
namespace updater {

CustomUrlHandler::CustomUrlHandler(UpdaterPluginApi* api, const QString& logDir, const QString& logProblem,
                                   QObject* parent)
    : QObject(parent), m_api(api), m_logDir(logDir), m_logProblem(logProblem)
{
    // The slot is found by its name at run time, so renaming handle() or changing its QUrl
    // parameter breaks the links without a compile error.
    QDesktopServices::setUrlHandler(QStringLiteral("bvo"), this, "handle");
    // The folder in the signal is ignored because this opener is only ever given m_logDir.
    connect(&m_opener, &FolderOpener::failed, this, [this](const QString&, const QString& why) { notOpened(why); });
}

CustomUrlHandler::~CustomUrlHandler()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("bvo"));
}

bool CustomUrlHandler::handle(const QUrl& url)
{
    auto* event = new UpdaterPluginCustomUrlClickedEvent(url);
    // Copied out before the event is posted, so nothing below needs the event to exist still.
    const QString action = event->action();
    const QString key = event->param(QStringLiteral("k"));
    const QString value = event->param(QStringLiteral("v"));
    if (m_api->postEvent(event))
        return true;
    // Only "0" and "1" pass. Anything else, such as "true" or an empty value, falls through to the
    // refusal at the end.
    if (action == QLatin1String("set-setting") && key == QLatin1String("launcher.java.force_embedded_version")
        && (value == QLatin1String("0") || value == QLatin1String("1"))) {
        m_api->setSetting(key, value == QLatin1String("1"), true);
        return true;
    }
    if (action == QLatin1String("diagnostictool-open")) {
        // No folder to show for a log that is not there.
        if (!m_logProblem.isEmpty()) {
            BV_LOG(4, QStringLiteral("No log to open: %1").arg(m_logProblem));
            m_api->call("onDetailsNotOpened",
                        Q_ARG(QString, tr("This run of the updater keeps no log: %1.").arg(m_logProblem)));
            return false;
        }
        // The diagnostic material of this updater is its log.
        QString why;
        if (m_opener.open(m_logDir, &why))
            return true;
        notOpened(why);
        return false;
    }
    BV_LOG(4, QStringLiteral("Refused link %1").arg(url.toString()));
    return false;
}

void CustomUrlHandler::notOpened(const QString& why)
{
    BV_LOG(4, QStringLiteral("Can not open the log folder %1: %2").arg(m_logDir, why));
    // The one who asked is told where to look instead.
    m_api->call("onDetailsNotOpened",
                Q_ARG(QString, tr("The updater's log is in %1. It could not be opened here: %2.").arg(m_logDir, why)));
}

} // namespace updater
} // namespace bvo
