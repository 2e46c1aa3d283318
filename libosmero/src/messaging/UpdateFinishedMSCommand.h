#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"

#include <bvo/osmero/UpdateResult.h>

namespace bvo {
namespace osmero {

// "FINISHED": the result of a run, without its modifications and downloads.
class UpdateFinishedMSCommand : public AbstractOsmeroMSCommand
{
public:
    UpdateFinishedMSCommand();
    // `result` must not be null.
    explicit UpdateFinishedMSCommand(UpdateResultPtr result);

    UpdateResultPtr result() const { return m_result; }

    // Refuses an error type or a value key that is no enumerator.
    bool parse(const QVariantMap& message) override;
    QByteArray build() const override;

private:
    UpdateResultPtr m_result;
};

} // namespace osmero
} // namespace bvo
