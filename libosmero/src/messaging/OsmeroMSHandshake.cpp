/*
 * Runs the mutual proof of a shared secret over a peer, as a state machine driven by the AUTH
 * commands it receives. start() picks the first state by role; each accepted message moves to the
 * next state and restarts the timer. The exchange ends once, in succeed() or fail(), and both
 * detach this object from the peer before they emit their signal.
 */
#include "messaging/OsmeroMSHandshake.h"

#include "messaging/AuthMSCommand.h"
#include "messaging/OsmeroMSJSonCommunicationChannel.h"
#include "messaging/OsmeroMSPeer.h"

#include <vornik/Logger.h>

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace bvo {
namespace osmero {

namespace {
// Compares in a time that does not depend on where the values differ.
bool sameProof(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered over all bytes instead of returning at the first one, which keeps
    // the running time independent of their position.
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}
} // namespace

QByteArray OsmeroMSHandshake::newSecret()
{
    QByteArray bytes(SecretSize, Qt::Uninitialized);
    // The generator fills 32-bit words, so the 32 bytes are 8 words; SecretSize must stay a
    // multiple of 4 or the last bytes would remain uninitialised.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), SecretSize / 4);
    return bytes;
}

OsmeroMSHandshake::OsmeroMSHandshake(Role role, OsmeroMSPeer* peer, const QByteArray& secret, QObject* parent)
    : QObject(parent), m_role(role), m_peer(peer), m_secret(secret)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { fail(QStringLiteral("no answer in time")); });
}

OsmeroMSHandshake::~OsmeroMSHandshake() = default;

OsmeroMSPeer* OsmeroMSHandshake::peer() const
{
    return m_peer;
}

void OsmeroMSHandshake::start()
{
    if (m_state != Idle || !m_peer || !m_peer->communicationChannel()) {
        BV_LOG(4, QStringLiteral("Handshake started twice or without a connection"));
        return;
    }
    // Until the other end has proved itself, packets are limited to 4096 bytes; succeed() restores
    // the channel's normal limit.
    m_peer->communicationChannel()->setMaximumPacketSize(MaximumMessageSize);
    connect(m_peer, &OsmeroMSPeer::commandReceived, this, &OsmeroMSHandshake::onCommandReceived);
    connect(m_peer, &OsmeroMSPeer::disconnected, this, [this] { fail(QStringLiteral("connection closed")); });
    // The nonce is hex text of 64 characters, so it travels in JSON unchanged.
    m_ownNonce = newSecret().toHex();
    if (m_role == Service) {
        m_peer->sendCommand(new AuthMSCommand(m_ownNonce, QByteArray()));
        awaitNext(AwaitingEngineProof);
    } else {
        awaitNext(AwaitingServiceNonce);
    }
}

QByteArray OsmeroMSHandshake::proof(const char* role, const QByteArray& first, const QByteArray& second) const
{
    // The role word makes the two directions' proofs differ. Both ends must join the nonces in the
    // same order: the receiver's nonce comes first, then the sender's.
    return QMessageAuthenticationCode::hash(QByteArray(role) + first + second, m_secret, QCryptographicHash::Sha256)
        .toHex();
}

void OsmeroMSHandshake::awaitNext(State state)
{
    m_state = state;
    // Starting a running timer restarts it, so every step gets its own 5000 ms.
    m_timer.start(StepTimeout);
}

void OsmeroMSHandshake::onCommandReceived(AbstractOsmeroMSCommandPtr command)
{
    if (m_state == Done || m_state == Idle)
        return;
    if (command->name() != "AUTH") {
        fail(QStringLiteral("unexpected message ") + QString::fromLatin1(command->name()));
        return;
    }
    // The cast relies on the name check above and on "AUTH" being registered with AuthMSCommand.
    const auto* auth = static_cast<const AuthMSCommand*>(command.data());
    switch (m_state) {
    case AwaitingServiceNonce:
        // The opening holds a nonce and no proof; a mac here means that the message belongs to
        // another step.
        if (auth->nonce().isEmpty() || !auth->mac().isEmpty())
            return fail(QStringLiteral("malformed opening"));
        m_peerNonce = auth->nonce();
        m_peer->sendCommand(new AuthMSCommand(m_ownNonce, proof("engine", m_peerNonce, m_ownNonce)));
        return awaitNext(AwaitingServiceProof);
    case AwaitingEngineProof:
        if (auth->nonce().isEmpty() || !sameProof(auth->mac(), proof("engine", m_ownNonce, auth->nonce())))
            return fail(QStringLiteral("the engine's proof is wrong"));
        m_peerNonce = auth->nonce();
        // The engine already has this side's nonce, so the field stays empty, and the engine
        // refuses a final message that has one.
        m_peer->sendCommand(new AuthMSCommand(QByteArray(), proof("service", m_peerNonce, m_ownNonce)));
        return succeed();
    case AwaitingServiceProof:
        if (!auth->nonce().isEmpty() || !sameProof(auth->mac(), proof("service", m_ownNonce, m_peerNonce)))
            return fail(QStringLiteral("the service's proof is wrong"));
        return succeed();
    case Idle:
    case Done:
        break;
    }
}

void OsmeroMSHandshake::succeed()
{
    m_state = Done;
    m_timer.stop();
    disconnect(m_peer, nullptr, this, nullptr);
    m_peer->communicationChannel()->setMaximumPacketSize(OsmeroMSJSonCommunicationChannel::MaximumMessageSize);
    emit succeeded();
}

void OsmeroMSHandshake::fail(const QString& reason)
{
    if (m_state == Done)
        return;
    // The state is set before the peer is closed, so a nested call to fail() returns at once and
    // failed() is emitted a single time.
    m_state = Done;
    m_timer.stop();
    if (m_peer) {
        disconnect(m_peer, nullptr, this, nullptr);
        m_peer->close();
    }
    BV_LOG(5, QStringLiteral("Service handshake failed: %1").arg(reason));
    emit failed(reason);
}

} // namespace osmero
} // namespace bvo
