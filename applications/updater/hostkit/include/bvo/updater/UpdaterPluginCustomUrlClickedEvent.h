#pragma once

#include <bvo/updater/UpdaterPluginEvent.h>

#include <QString>
#include <QUrl>

namespace bvo {
namespace updater {

// Type 5: the user opened a link of the custom scheme "bvo"; the host posts
// it, "bvo://set-setting?k=launcher.java.force_embedded_version&v=1" has the
// action "set-setting" and the parameter "k".
class HOSTKIT_EXPORT UpdaterPluginCustomUrlClickedEvent : public UpdaterPluginEvent
{
public:
    explicit UpdaterPluginCustomUrlClickedEvent(const QUrl& url);

    QUrl url() const { return m_url; }
    // The URL's host part.
    QString action() const;
    // The value of the query item `key`; a null string when absent.
    QString param(const QString& key) const;

private:
    QUrl m_url;
};

} // namespace updater
} // namespace bvo
