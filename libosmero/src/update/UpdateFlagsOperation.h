#pragma once

#include <bvo/osmero/ProjectNodeInfo.h>
#include <bvo/osmero/_ProjectNodeBase.h>

#include "update/UpdateOperation.h"

#include <QString>

namespace bvo {
namespace osmero {

class ProjectNode;

// Gives an installed file whose content is already right the executable
// and hidden attributes of the target version, and records them in its
// node so that the next update finds them applied.
class UpdateFlagsOperation : public UpdateOperation
{
    Q_OBJECT

public:
    // `node` is the installed node; `flags` are the target version's.
    UpdateFlagsOperation(InternalUpdateApi* api, const ProjectNode& node, _ProjectNodeBase::FileAttributes flags);

    _ProjectNodeBase::FileAttributes flags() const { return m_node.flags; }
    QString toString() const override;

protected:
    bool doExecute() override;

private:
    ProjectNodeInfo m_node; // the node as it will be recorded
    QString m_pathOnDisk;
};

} // namespace osmero
} // namespace bvo
