#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"

#include <bvo/osmero/OsmeroGlobalNS.h>

namespace bvo {
namespace osmero {

// "STEP": the engine's step, by its name.
class StepMSCommand : public AbstractOsmeroMSCommand
{
public:
    StepMSCommand();
    explicit StepMSCommand(OsmeroGlobalNS::Step step);

    // -1 after a message that named no step.
    int step() const { return m_step; }

    // Accepts the step's name in any letter case.
    bool parse(const QVariantMap& message) override;
    QByteArray build() const override;

private:
    int m_step = 0;
};

} // namespace osmero
} // namespace bvo
