#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"
#include "service/AbstractOsmeroServiceController.h"

#include <QPointer>

namespace bvo {
namespace osmero {

class OsmeroMSPeer;

// Drives the service process over its (authenticated) connection: sends
// each operation as "ELEVATEDOPERATION", reports "ELEVATEDOPERATIONFINISHED"
// as operationFinished, writes the service's "LOG" lines into the engine
// log after "[Service]", and reports the loss of the connection.
class ProcessOsmeroServiceController : public AbstractOsmeroServiceController
{
    Q_OBJECT

public:
    ProcessOsmeroServiceController(OsmeroMSPeer* peer, QObject* parent = nullptr);

    // False when the connection is gone or the operation's message would be
    // larger than the protocol allows.
    bool execute(ElevatedOperation* operation) override;

private slots:
    void onCommandReceived(bvo::osmero::AbstractOsmeroMSCommandPtr command);

private:
    QPointer<OsmeroMSPeer> m_peer; // owned by the provider's server
};

} // namespace osmero
} // namespace bvo
