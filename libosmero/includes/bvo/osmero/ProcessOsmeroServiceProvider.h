#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <bvo/osmero/AbstractOsmeroServiceProvider.h>
#include <bvo/osmero/RunRights.h>

#include <QByteArray>
#include <QPointer>

class QProcess;

namespace bvo {
namespace osmero {

class OsmeroMSHandshake;
class OsmeroMSPeer;
class OsmeroMSServer;

// Starts osmero-service (from the application's directory) as a child
// process and hands out controllers bound to its connection. The service
// runs directly when the run has root's rights (RunRights), else through
// pkexec when it is installed. Per start a fresh secret goes to the service's standard input
// (never its command line or environment), and only a connection that
// proves it knows the secret becomes the service's (OsmeroMSHandshake);
// every other connection is closed. The service is told the folders it
// may act in on its command line (ServiceCommandLine). A start that fails says why
// (startFailure()): no pkexec, its password prompt dismissed (its exit code
// 126) or authorization refused (127), or the service ending or not
// connecting. Lives on the thread that asks it for controllers (the
// elevated operations manager's).
class OSMERO_EXPORT ProcessOsmeroServiceProvider : public AbstractOsmeroServiceProvider
{
    Q_OBJECT

public:
    // From the start of the service to its proven connection.
    static const int StartTimeout = 30000; // ms

    // For a run with the process's own rights.
    explicit ProcessOsmeroServiceProvider(QObject* parent = nullptr);
    explicit ProcessOsmeroServiceProvider(const RunRights& rights, QObject* parent = nullptr);
    // Closes the service's connection, so the service ends, and waits a
    // little for it before killing it.
    ~ProcessOsmeroServiceProvider() override;

    // Used when the service next starts; a running service is stopped when
    // they change, and the next createController() starts a new one.
    void setAllowedDirectories(const ServiceFolders& directories) override;
    StartFailure startFailure() const override { return m_failure; }

public slots:
    // Starts the service on the first call and waits (in a local event loop
    // that excludes user input) until it has connected; a controller for its
    // connection, or null when it could not be started or did not connect
    // and prove itself in time.
    bvo::osmero::AbstractOsmeroServiceController* createController() override;
    // Ends a wait of createController() at once; the half-started service
    // is killed.
    void cancelStart() override;

signals:
    void initialized();
    void startCanceled();

private slots:
    void onClientConnected(bvo::osmero::OsmeroMSPeer* peer);

private:
    bool startService();
    // Why the started service never connected.
    StartFailure notConnected() const;
    // A connected service gets a moment to end by itself once its
    // connection is closed; one that never connected is killed at once.
    void stopService();

    const bool m_asRoot; // the run has root's rights: no pkexec
    bool m_started = false;
    bool m_waitingForStart = false;
    quint16 m_port = 0;
    OsmeroMSServer* m_server = nullptr;       // child
    QPointer<OsmeroMSPeer> m_servicePeer;     // owned by the server
    QProcess* m_process = nullptr;            // child
    QByteArray m_secret;                      // of the running start only
    bool m_throughPkexec = false;             // of the running start
    StartFailure m_failure;                   // of the last createController()
    ServiceFolders m_allowedDirectories;
};

} // namespace osmero
} // namespace bvo
