#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"
#include "service/ElevatedOperationsThreadedRunner.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>

namespace bvo {
namespace osmero {

class ElevatedOperation;
class OsmeroMSLogOutput;
class OsmeroMSPeer;

// The service's one process object: connects back to the engine, proves
// it was started by the engine (and checks the engine's proof) with the
// secret from its start, then runs every "ELEVATEDOPERATION" and answers
// "ELEVATEDOPERATIONFINISHED" (with the reason of a refusal); its log lines
// go to the engine as "LOG". It acts only inside the folders it was
// allowed when it started, in a folder the run opened only while it is
// that one.
// The event loop ends with 0 when the engine closes the connection and with
// 1 when the connection or the handshake fails.
class UpdateServiceProcess : public QObject
{
    Q_OBJECT

public:
    UpdateServiceProcess(const QByteArray& secret, const ServiceFolders& allowedDirectories,
                         QObject* parent = nullptr);
    ~UpdateServiceProcess() override;

public slots:
    void connectToServer(quint16 port);

private slots:
    void onCommandReceived(bvo::osmero::AbstractOsmeroMSCommandPtr cmd);
    void onOperationFinished(bvo::osmero::ElevatedOperation* operation);
    void onConnected();
    void onDisconnected();

private:
    void onAuthenticated();

    OsmeroMSPeer* m_peer; // child
    ElevatedOperationsThreadedRunner m_runner;
    const QByteArray m_secret;
    QSharedPointer<OsmeroMSLogOutput> m_logOutput;
    bool m_authenticated = false;
};

} // namespace osmero
} // namespace bvo
