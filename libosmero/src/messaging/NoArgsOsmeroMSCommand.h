#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"

namespace bvo {
namespace osmero {

// A command that is only its name.
class NoArgsOsmeroMSCommand : public AbstractOsmeroMSCommand
{
public:
    explicit NoArgsOsmeroMSCommand(const QByteArray& name);

    bool parse(const QVariantMap& message) override;
    QByteArray build() const override;
};

} // namespace osmero
} // namespace bvo
