/*
 * Translates between operations and the messages exchanged with the service's peer. A request goes
 * out through execute, whose true means only that the message was sent; the outcome arrives later
 * through onCommandReceived, which sorts messages by name.
 */
#include "service/ProcessOsmeroServiceController.h"

#include "messaging/LogMSCommand.h"
#include "messaging/OsmeroMSPeer.h"
#include "service/ElevatedOperationCommand.h"
#include "service/ElevatedOperationFinishedCommand.h"

#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

ProcessOsmeroServiceController::ProcessOsmeroServiceController(OsmeroMSPeer* peer, QObject* parent)
    : AbstractOsmeroServiceController(parent), m_peer(peer)
{
    connect(peer, &OsmeroMSPeer::commandReceived, this, &ProcessOsmeroServiceController::onCommandReceived);
    connect(peer, &OsmeroMSPeer::disconnected, this, &AbstractOsmeroServiceController::serviceLost);
}

bool ProcessOsmeroServiceController::execute(ElevatedOperation* operation)
{
    // The QPointer turns null when the peer is deleted, so this controller may outlive its peer
    // and then fails each request.
    if (!m_peer || !m_peer->isConnected())
        return false;
    return m_peer->sendCommand(AbstractOsmeroMSCommandPtr(new ElevatedOperationCommand(operation)));
}

void ProcessOsmeroServiceController::onCommandReceived(AbstractOsmeroMSCommandPtr command)
{
    const QByteArray name = command->name();
    if (name == "ELEVATEDOPERATIONFINISHED") {
        // The cast checks nothing at run time: the name alone vouches for the type, so a name must
        // stay tied to one command class.
        const auto* finished = static_cast<const ElevatedOperationFinishedCommand*>(command.data());
        emit operationFinished(finished->id(), finished->result(), finished->refusal());
    } else if (name == "LOG") {
        const auto* log = static_cast<const LogMSCommand*>(command.data());
        bvLog(log->level()) << "[Service]" << log->message();
    } else {
        BV_LOG(4, QStringLiteral("Unexpected message ") + QString::fromLatin1(name));
    }
}

} // namespace osmero
} // namespace bvo
