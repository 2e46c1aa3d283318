#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"

#include <QVariant>

namespace bvo {
namespace osmero {

// "ELEVATEDOPERATIONFINISHED": the service's answer to one operation, by id;
// "error" says why the service refused it, when it did.
class ElevatedOperationFinishedCommand : public AbstractOsmeroMSCommand
{
public:
    ElevatedOperationFinishedCommand();
    ElevatedOperationFinishedCommand(int id, const QVariant& result, const QString& refusal = QString());

    int id() const { return m_id; }
    QVariant result() const { return m_result; }
    QString refusal() const { return m_refusal; }

    bool parse(const QVariantMap& message) override;
    QByteArray build() const override;

private:
    int m_id = 0;
    QVariant m_result;
    QString m_refusal;
};

} // namespace osmero
} // namespace bvo
