#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"

#include <QVariant>

namespace bvo {
namespace osmero {

// "SET": sets a key of the engine environment.
class SetEnvOsmeroMSCommand : public AbstractOsmeroMSCommand
{
public:
    SetEnvOsmeroMSCommand();
    SetEnvOsmeroMSCommand(const QByteArray& key, const QVariant& value);

    QByteArray key() const { return m_key; }
    QVariant value() const { return m_value; }

    bool parse(const QVariantMap& message) override;
    QByteArray build() const override;

private:
    QByteArray m_key;
    QVariant m_value;
};

} // namespace osmero
} // namespace bvo
