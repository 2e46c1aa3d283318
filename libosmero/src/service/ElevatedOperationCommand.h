#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"

#include <memory>

namespace bvo {
namespace osmero {

class ElevatedOperation;

// "ELEVATEDOPERATION": one operation for the service to carry out. A sent
// command points at the sender's operation and never owns it; a received
// one owns the operation parse() made until a receiver takes it, so that a
// command nobody takes (on any end but the service) frees its operation.
class ElevatedOperationCommand : public AbstractOsmeroMSCommand
{
public:
    ElevatedOperationCommand();
    explicit ElevatedOperationCommand(ElevatedOperation* operation);
    ~ElevatedOperationCommand() override;

    // The operation carried; null once taken.
    ElevatedOperation* operation() const { return m_operation; }
    // Hands the operation parse() made to the receiver; null for a command
    // built to be sent, or once taken.
    std::unique_ptr<ElevatedOperation> takeOperation();

    // Refuses an unknown kind ("ot" other than 1 to 7).
    bool parse(const QVariantMap& message) override;
    // Empty without an operation.
    QByteArray build() const override;

private:
    ElevatedOperation* m_operation = nullptr; // the sender's, or m_parsed
    std::unique_ptr<ElevatedOperation> m_parsed;
};

} // namespace osmero
} // namespace bvo
