/*
 * Turns commands into text messages for a channel, and received messages back into commands. An
 * incoming message is trimmed, parsed as JSON, matched by its "_msg_id" to a registered creator
 * and handed to the new command's parse(). A failure at any of these steps is logged and answered
 * with an ERROR; success ends in commandReceived().
 */
#include "messaging/OsmeroMSPeer.h"

#include "messaging/ErrorMSCommand.h"
#include "messaging/HelloMSCommand.h"
#include "messaging/MSCommandRegistration.h"
#include "messaging/OsmeroMSJSonCommunicationChannel.h"

#include <vornik/AbstractApplicationBase.h>
#include <vornik/Json.h>
#include <vornik/Logger.h>
#include <vornik/net/CommunicationChannel.h>

#include <memory>

namespace bvo {
namespace osmero {

OsmeroMSPeer::OsmeroMSPeer(QObject* parent) : Peer(parent)
{
}

OsmeroMSPeer::~OsmeroMSPeer() = default;

void OsmeroMSPeer::setCommunicationChannel(bvo::net::CommunicationChannel* channel)
{
    Peer::setCommunicationChannel(channel);
    connect(channel, &bvo::net::CommunicationChannel::textMessageReceived, this, &OsmeroMSPeer::onMessageReceived);
}

bool OsmeroMSPeer::sendCommand(AbstractOsmeroMSCommandPtr command)
{
    // The line end lies after the closing brace where the receiver's packet handler cuts, so it is
    // not part of the JSON object; leading and trailing whitespace is trimmed on receipt.
    const QByteArray message = command->build() + '\n';
    // The line end counts towards the limit of 67108864 bytes.
    if (message.size() > OsmeroMSJSonCommunicationChannel::MaximumMessageSize) {
        BV_LOG(5, QStringLiteral("Message %1 too large to send").arg(QString::fromLatin1(command->name())));
        return false;
    }
    // Latin-1 keeps every byte of the (UTF-8) JSON text as it is.
    return send(QString::fromLatin1(message));
}

bool OsmeroMSPeer::sendCommand(AbstractOsmeroMSCommand* command)
{
    // The temporary shared pointer owns the command and deletes it when the call returns, unless
    // something else still shares it.
    return sendCommand(AbstractOsmeroMSCommandPtr(command));
}

bool OsmeroMSPeer::isReady() const
{
    return !m_name.isEmpty();
}

QByteArray OsmeroMSPeer::name() const
{
    return m_name;
}

bool OsmeroMSPeer::isService() const
{
    return m_name == "OSMERO_SERVICE";
}

void OsmeroMSPeer::onMessageReceived(QByteArray message)
{
    // Only the ends are trimmed: whitespace inside strings (paths, written
    // content) is data.
    message = message.trimmed();
    if (bvo::AbstractApplicationBase::hasEnv(QStringLiteral("BV_DEBUG_MS")))
        bvLog(0) << message;

    // Text that is not a JSON object yields an empty map, so it ends in the same branch as an
    // object without "_msg_id".
    const QVariantMap map = bvo::bv_json_to_variant(message).toMap();
    const QByteArray name = map.value(QStringLiteral("_msg_id")).toByteArray();
    if (name.isEmpty()) {
        BV_LOG(5, QStringLiteral("Not a valid message"));
        sendCommand(new ErrorMSCommand(QStringLiteral("Not a valid message _msg_id must be defined"),
                                       ErrorMSCommand::InvalidCommand));
        return;
    }
    const AbstractOsmeroMSCommandCreator* creator = msCommandRegistery().get(name);
    if (!creator) {
        BV_LOG(5, QStringLiteral("NO command ") + QString::fromLatin1(name));
        sendCommand(new ErrorMSCommand(QStringLiteral("No command ") + QString::fromLatin1(name),
                                       ErrorMSCommand::UnknownCommand));
        return;
    }
    // The shared pointer takes the new command at once, so the early return below does not leak
    // it.
    AbstractOsmeroMSCommandPtr command(creator->create());
    if (!command->parse(map)) {
        if (!command->parseError().isEmpty())
            BV_LOG(5, QStringLiteral("%1 refused: %2").arg(QString::fromLatin1(name), command->parseError()));
        BV_LOG(5, QStringLiteral("Command ill-formed"));
        sendCommand(new ErrorMSCommand(QStringLiteral("Command ill-formed"), ErrorMSCommand::InvalidCommand));
        return;
    }
    // Only the first HELLO names the peer. A later one leaves the name alone and does not emit
    // ready() again, but still reaches commandReceived().
    if (m_name.isEmpty() && name == "HELLO") {
        m_name = static_cast<const HelloMSCommand*>(command.data())->id();
        // This precedes commandReceived(), so directly connected receivers of that signal already
        // see the peer's name.
        emit ready();
    }
    emit commandReceived(command);
}

} // namespace osmero
} // namespace bvo
