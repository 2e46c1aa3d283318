#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"

#include <QString>

namespace bvo {
namespace osmero {

// "ERROR": the answer to a message the receiver could not use.
class ErrorMSCommand : public AbstractOsmeroMSCommand
{
public:
    enum ErrorType {
        UnknownCommand = 1, // no command has the received name
        InvalidCommand = 2  // no name, or the named command refused the message
    };

    ErrorMSCommand();
    ErrorMSCommand(const QString& message, ErrorType type);

    int type() const { return m_type; }
    QString message() const { return m_message; }

    bool parse(const QVariantMap& message) override;
    QByteArray build() const override;

private:
    QString m_message;
    int m_type = 0;
};

} // namespace osmero
} // namespace bvo
