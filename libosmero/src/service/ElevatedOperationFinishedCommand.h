#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"

#include <QVariant>

namespace bvo {
namespace osmero {

// "ELEVATEDOPERATIONFINISHED": the service's answer to one operation, by id.
class ElevatedOperationFinishedCommand : public AbstractOsmeroMSCommand
{
public:
    ElevatedOperationFinishedCommand();
    ElevatedOperationFinishedCommand(int id, const QVariant& result);

    int id() const { return m_id; }
    QVariant result() const { return m_result; }

    bool parse(const QVariantMap& message) override;
    QByteArray build() const override;

private:
    int m_id = 0;
    QVariant m_result;
};

} // namespace osmero
} // namespace bvo
