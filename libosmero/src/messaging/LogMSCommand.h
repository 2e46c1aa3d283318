#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"

#include <QString>

namespace bvo {
namespace osmero {

// "LOG": one line of the service's log, with its level.
class LogMSCommand : public AbstractOsmeroMSCommand
{
public:
    LogMSCommand();
    LogMSCommand(const QString& message, int level);

    int level() const { return m_level; }
    QString message() const { return m_message; }

    // Refuses an empty message.
    bool parse(const QVariantMap& message) override;
    QByteArray build() const override;

private:
    int m_level = 0;
    QString m_message;
};

} // namespace osmero
} // namespace bvo
