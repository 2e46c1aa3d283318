#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"

namespace bvo {
namespace osmero {

// "HELLO": the sender introduces itself by its id.
class HelloMSCommand : public AbstractOsmeroMSCommand
{
public:
    HelloMSCommand();
    explicit HelloMSCommand(const QByteArray& id);

    QByteArray id() const { return m_id; }

    bool parse(const QVariantMap& message) override;
    QByteArray build() const override;

private:
    QByteArray m_id;
};

} // namespace osmero
} // namespace bvo
