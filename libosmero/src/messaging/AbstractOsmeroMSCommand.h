#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QVariantMap>

namespace bvo {
namespace osmero {

// One message of the local command protocol: the JSON text of one object
// whose "_msg_id" holds the command's name, one key per field.
class AbstractOsmeroMSCommand
{
public:
    explicit AbstractOsmeroMSCommand(const QByteArray& name);
    virtual ~AbstractOsmeroMSCommand();

    QByteArray name() const;

    // Fills the fields from a received message; false when it lacks what
    // the command needs. Called once, on a command fresh from its creator.
    virtual bool parse(const QVariantMap& message) = 0;
    // The JSON text of the command, without the line end.
    virtual QByteArray build() const = 0;

    // Why parse() refused the message; empty when it gave no reason.
    QString parseError() const { return m_parseError; }

protected:
    // The last step of every build(): adds "_msg_id" and writes the JSON.
    QByteArray variant_to_message(QVariantMap& fields) const;
    // For parse(): keeps the reason and refuses the message.
    bool refuse(const QString& reason);

private:
    const QByteArray m_name;
    QString m_parseError;
};

// Received commands travel in this; signals carrying it are delivered
// directly, on the connection's thread.
typedef QSharedPointer<AbstractOsmeroMSCommand> AbstractOsmeroMSCommandPtr;

} // namespace osmero
} // namespace bvo
