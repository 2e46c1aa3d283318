#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"

namespace bvo {
namespace osmero {

class ElevatedOperation;

// "ELEVATEDOPERATION": one operation for the service to carry out. The
// command never owns its operation: the sender keeps its own, and the
// receiver takes the one parse() made.
class ElevatedOperationCommand : public AbstractOsmeroMSCommand
{
public:
    ElevatedOperationCommand();
    explicit ElevatedOperationCommand(ElevatedOperation* operation);

    ElevatedOperation* operation() const { return m_operation; }

    // Refuses an unknown kind ("ot" other than 1 to 7).
    bool parse(const QVariantMap& message) override;
    // Empty without an operation.
    QByteArray build() const override;

private:
    ElevatedOperation* m_operation = nullptr; // not owned
};

} // namespace osmero
} // namespace bvo
