#pragma once

#include "update/UpdateOperation.h"

#include <bvo/osmero/RemoteProject.h>

namespace bvo {
namespace osmero {

// Fetches the archive of one patch, whose ".ozph" entries describe the
// patch's content packs, and gives the update one pack-content generator
// per pack.
class GetPatchResourcesOperation : public UpdateOperation
{
    Q_OBJECT

public:
    GetPatchResourcesOperation(InternalUpdateApi* api, const RemoteProject::Patch& patch);

    const RemoteProject::Patch& patch() const { return m_patch; }
    QString toString() const override;

protected:
    bool doExecute() override;

private:
    RemoteProject::Patch m_patch;
};

} // namespace osmero
} // namespace bvo
