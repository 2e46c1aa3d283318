#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace bvo {
namespace osmero {

class OsmeroMSPeer;

// Proves to each other that the engine and the service it started share
// the secret the engine handed to the service at its start; the secret
// itself never travels. With Ns and Ne fresh nonces of the service and the
// engine (hex text):
//   service -> engine  AUTH {nonce: Ns}
//   engine -> service  AUTH {nonce: Ne, mac: HMAC-SHA-256(secret, "engine" Ns Ne)}
//   service -> engine  AUTH {mac: HMAC-SHA-256(secret, "service" Ne Ns)}
// Each step must come within StepTimeout and MaximumMessageSize. Anything
// else (another command, a wrong proof, a time-out, a lost connection)
// closes the connection and emits failed().
class OsmeroMSHandshake : public QObject
{
    Q_OBJECT

public:
    enum Role { Engine, Service };

    static const int SecretSize = 32; // bytes
    static const int StepTimeout = 5000; // ms
    static const int MaximumMessageSize = 4096;

    // SecretSize fresh random bytes from the system's generator.
    static QByteArray newSecret();

    // The peer must have its channel; `secret` is the raw secret.
    OsmeroMSHandshake(Role role, OsmeroMSPeer* peer, const QByteArray& secret, QObject* parent = nullptr);
    ~OsmeroMSHandshake() override;

    // Starts the exchange; call before the channel treats incoming data.
    void start();
    OsmeroMSPeer* peer() const;

signals:
    void succeeded();
    void failed(QString reason);

private slots:
    void onCommandReceived(bvo::osmero::AbstractOsmeroMSCommandPtr command);

private:
    enum State { Idle, AwaitingServiceNonce, AwaitingEngineProof, AwaitingServiceProof, Done };

    QByteArray proof(const char* role, const QByteArray& first, const QByteArray& second) const;
    void awaitNext(State state);
    void succeed();
    void fail(const QString& reason);

    const Role m_role;
    QPointer<OsmeroMSPeer> m_peer; // not owned
    const QByteArray m_secret;
    QByteArray m_ownNonce;
    QByteArray m_peerNonce;
    State m_state = Idle;
    QTimer m_timer;
};

} // namespace osmero
} // namespace bvo
