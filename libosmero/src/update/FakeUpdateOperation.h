#pragma once

#include "update/UpdateOperation.h"

namespace bvo {
namespace osmero {

// The placeholder of a pre-installation: its inputs are the target files to
// fetch, so the queue derives their downloads into the caches, and its run
// installs nothing.
class FakeUpdateOperation : public UpdateOperation
{
    Q_OBJECT

public:
    explicit FakeUpdateOperation(InternalUpdateApi* api) : UpdateOperation(api, AddFile) {}

    QString toString() const override { return QStringLiteral("<fake task>"); }

protected:
    bool doExecute() override { return true; }
};

} // namespace osmero
} // namespace bvo
