#pragma once

#include "local/FileActions.h"

namespace bvo {
namespace osmero {

// File actions the elevated service takes, each a request that blocks its
// caller until the answer is back (see ElevatedOperationsManager). The
// manager is asked for at each action; without one, every action fails.
// What this process writes itself goes through `files`, owned as
// `ownership` gives it.
class ElevatedFileActions : public FileActions
{
public:
    ElevatedFileActions(ManagerSource manager, const bvo::ConfinedFilesystem& files,
                        bvo::FilesystemOptionsFlags ownership);

    bool isElevated() const override { return true; }
    QString stagingPath(const QString&, const QString& cached) const override { return cached; }
    bool removeLater(const QString& path, const DelayedRemoval& removal) override;
    bool writeOwnFirst(const QString& file, const QByteArray& content) override;
    bool appendOwnFirst(const QString& file, const QByteArray& content) override;
    void hideCopy(const QString&) override {}
    bool rename(const QString& source, const QString& destination, struct stat* placed = nullptr) override;
    bool remove(const QString& path, bool recursive) override;
    bool mkpath(const QString& path) override;
    bool write(const QString& file, const QByteArray& content) override;
    bool copy(const QString& source, const QString& destination) override;
    bool setExecutable(const QString& path, bool executable) override;
    bool setHidden(const QString& path, bool hidden) override;
    // Only the attributes `flags` holds, one request each: every request
    // costs a round trip to the service.
    void setAttributes(const QString& path, _ProjectNodeBase::FileAttributes flags) override;
    // Listed here by the names' bytes; a tree of folders alone is removed
    // whole by the service.
    bool removeEmptyFolder(const QString& folder) override;
    bool pathRefused() const override;
    QString lastRefusal() const override;

private:
    ManagerSource m_manager;
    const bvo::ConfinedFilesystem m_files;
    const bvo::FilesystemOptionsFlags m_ownership;
};

} // namespace osmero
} // namespace bvo
