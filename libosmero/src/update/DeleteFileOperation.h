#pragma once

#include "update/UpdateOperation.h"

#include <QString>

namespace bvo {
namespace osmero {

// Removes one installed file that the target version no longer has and
// drops its node. Never removes a directory: a node is a file, and a folder
// it leaves empty goes only when a file replaces it.
class DeleteFileOperation : public UpdateOperation
{
    Q_OBJECT

public:
    // Where the plan found the file.
    enum class Found {
        OnDisk,
        Missing, // dropped alone unless a file stands there again when it runs
    };

    // `path` is the node's tree path; the file lies at `pathOnDisk`, the
    // tree path when empty.
    DeleteFileOperation(InternalUpdateApi* api, const QString& path, const QString& pathOnDisk = QString(),
                        Found found = Found::OnDisk);

    QString path() const { return m_path; }
    QString toString() const override;

protected:
    bool doExecute() override;

private:
    // Whether a file, not a folder, stands at `file` now, seen from the
    // game's folder; true too when that can not be told but for nothing
    // being there, so that the removal says why.
    bool fileStandsAt(const QString& file) const;

    QString m_path;
    QString m_pathOnDisk;
    Found m_found;
};

} // namespace osmero
} // namespace bvo
