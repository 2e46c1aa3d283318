#pragma once

#include "update/UpdateOperation.h"

#include <QString>

namespace bvo {
namespace osmero {

// Removes one installed file that the target version no longer has and
// drops its node. Never removes a directory tree: a node is a file; only
// folders it leaves empty, where a file replaces a folder.
class DeleteFileOperation : public UpdateOperation
{
    Q_OBJECT

public:
    // `path` is the node's tree path; the file lies at `pathOnDisk`, the
    // tree path when empty. `emptiedFolder`, a path on disk above the file,
    // names a folder that a file of the target replaces: the folders from
    // the file's own up to it go too when the removal leaves them empty.
    DeleteFileOperation(InternalUpdateApi* api, const QString& path, const QString& pathOnDisk = QString(),
                        const QString& emptiedFolder = QString());

    QString path() const { return m_path; }
    QString toString() const override;

protected:
    bool doExecute() override;

private:
    // False, with the reason when the service gave one, when an empty
    // folder could not be removed.
    bool removeEmptiedFolders();

    QString m_path;
    QString m_pathOnDisk;
    QString m_emptiedFolder;
};

} // namespace osmero
} // namespace bvo
