#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"

#include <bvo/osmero/Progress.h>

namespace bvo {
namespace osmero {

// "PROGRESS": the engine's progress, the whole update and its groups. The
// whole update's fraction travels to a resolution of 1/100.
class ProgressMSCommand : public AbstractOsmeroMSCommand
{
public:
    ProgressMSCommand();
    explicit ProgressMSCommand(const Progress& progress);

    Progress progress() const { return m_progress; }

    bool parse(const QVariantMap& message) override;
    QByteArray build() const override;

private:
    Progress m_progress;
};

} // namespace osmero
} // namespace bvo
