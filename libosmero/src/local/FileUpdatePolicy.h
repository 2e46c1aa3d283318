#pragma once

#include <vornik/ConfinedFilesystem.h>
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

namespace bvo {
namespace osmero {

class ElevatedOperationsManager;
class ProjectFileReader;

// How an update treats each installed file, path by path, as kept in the
// project's "update_policy.txt": one "path = Policy" line per entry, and
// "__default_policy = Policy" for every path without one.
class FileUpdatePolicy : public QObject
{
    Q_OBJECT

public:
    enum Policy { Restore = 0, RestoreIfPatched = 1, KeepIfModified = 2, NeverUpdate = 3, NeverRemove = 4 };
    Q_ENUM(Policy)

    explicit FileUpdatePolicy(const QString& path);

    Policy policy(const QString& path) const;
    void setPolicy(const QString& path, Policy policy);
    void setDefaultPolicy(Policy policy);

    // Merges the file's valid lines into the table; false when the file can
    // not be read: missing, or refused as `reader` refuses a project file
    // (without one, as the confined read does), refusal() says why.
    bool load(ProjectFileReader* reader = nullptr);
    QString refusal() const { return m_refusal; }
    // Rewrites the file through `files`, owned as `ownership` gives it
    // (RunRights::ownership()), or through the elevated operations when the
    // process may not write it and a manager is given.
    bool save(const bvo::ConfinedFilesystem& files, bvo::FilesystemOptionsFlags ownership,
              ElevatedOperationsManager* manager);

private:
    QString m_path;
    QString m_refusal;
    QHash<QString, Policy> m_policies;
    Policy m_defaultPolicy = Restore;
};

} // namespace osmero
} // namespace bvo
