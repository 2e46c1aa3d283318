#pragma once

#include <QObject>
#include <QUrl>

namespace bvo {
namespace updater {

class UpdaterPluginApi;

// Receives the "bvo" links the desktop services are asked to open. Each is
// posted to the plug-ins first; when none accepts it, only
// "bvo://set-setting?k=launcher.java.force_embedded_version&v=0|1" and
// "bvo://diagnostictool-open" are acted on, everything else is refused.
// The log folder that "diagnostictool-open" opens may not open on every
// desktop: the plug-ins' onDetailsNotOpened(QString) is then called with
// where the log is and why it did not open.
class CustomUrlHandler : public QObject
{
    Q_OBJECT

public:
    CustomUrlHandler(UpdaterPluginApi* api, const QString& logDir, QObject* parent = nullptr);
    ~CustomUrlHandler() override;

public slots:
    // Returns whether the link was handled.
    bool handle(const QUrl& url);

private:
    UpdaterPluginApi* m_api; // not owned
    const QString m_logDir;
};

} // namespace updater
} // namespace bvo
