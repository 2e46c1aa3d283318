#pragma once

#include "update/UpdateOperation.h"

#include <QString>

namespace bvo {
namespace osmero {

// Replaces the back-up directory by a fresh copy of the project directory
// before the update changes any file.
//
// The directory is confined: never the project or a directory inside it,
// never one holding the project, and an existing directory is replaced
// only when it is empty or a back-up made here (it carries the marker file
// BackupProjectOperation::markerName()); anything else is refused.
class BackupProjectOperation : public UpdateOperation
{
    Q_OBJECT

public:
    BackupProjectOperation(InternalUpdateApi* api, const QString& directory);

    static QString markerName();

    QString directory() const { return m_directory; }
    QString toString() const override;

protected:
    bool doExecute() override;

private:
    // Why the back-up may not go to `backup` (a resolved path), or empty.
    QString refusal(const QString& project, const QString& backup) const;

    QString m_directory;
};

} // namespace osmero
} // namespace bvo
