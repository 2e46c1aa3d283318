#pragma once

#include "FolderOpener.h"

#include <QObject>
#include <QUrl>

namespace bvo {
namespace updater {

class UpdaterPluginApi;

// Receives the "bvo" links the desktop services are asked to open. Each is
// posted to the plug-ins first; when none accepts it, only
// "bvo://set-setting?k=launcher.java.force_embedded_version&v=0|1" and
// "bvo://diagnostictool-open" are acted on, everything else is refused.
// "diagnostictool-open" opens the log folder with the desktop's opener,
// which may not open it on every desktop: it may be missing, or end with an
// error. The plug-ins' onDetailsNotOpened(QString) is then called with
// where the log is and why it did not open; for a run whose log could not
// be written, with that instead of any folder.
class CustomUrlHandler : public QObject
{
    Q_OBJECT

public:
    // `logProblem`: why this run writes no log (the file and the system's
    // word); empty when it does.
    CustomUrlHandler(UpdaterPluginApi* api, const QString& logDir, const QString& logProblem = QString(),
                     QObject* parent = nullptr);
    ~CustomUrlHandler() override;

public slots:
    // Returns whether the link was handled: for the log folder, whether its
    // opener started (its failure comes later).
    bool handle(const QUrl& url);

private:
    // Tells the plug-ins why the log folder is not open.
    void notOpened(const QString& why);

    UpdaterPluginApi* m_api; // not owned
    const QString m_logDir;
    const QString m_logProblem;
    FolderOpener m_opener;
};

} // namespace updater
} // namespace bvo
