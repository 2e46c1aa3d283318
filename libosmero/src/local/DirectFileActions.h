#pragma once

#include "local/FileActions.h"

namespace bvo {
namespace osmero {

// File actions taken by this process itself, each through the confined
// file system it is given: a folder swapped for a link after the plan
// checked it never leads one out of the game. A process of root stages
// what it writes in its own cache, out of reach of the game's owner, and
// gives what it puts in place the owner of the folder that receives it.
class DirectFileActions : public FileActions
{
public:
    // What it writes is owned as `ownership` gives it.
    DirectFileActions(const bvo::ConfinedFilesystem& files, bvo::FilesystemOptionsFlags ownership);

    bool isElevated() const override { return false; }
    QString stagingPath(const QString& target, const QString& cached) const override;
    bool removeLater(const QString& path, const DelayedRemoval& removal) override;
    bool writeOwnFirst(const QString& file, const QByteArray& content) override;
    bool appendOwnFirst(const QString& file, const QByteArray& content) override;
    void hideCopy(const QString& path) override;
    bool rename(const QString& source, const QString& destination, struct stat* placed = nullptr) override;
    bool remove(const QString& path, bool recursive) override;
    bool mkpath(const QString& path) override;
    bool write(const QString& file, const QByteArray& content) override;
    bool copy(const QString& source, const QString& destination) override;
    bool setExecutable(const QString& path, bool executable) override;
    bool setHidden(const QString& path, bool hidden) override;
    // Both attributes as `flags` says: what the file had before goes.
    void setAttributes(const QString& path, _ProjectNodeBase::FileAttributes flags) override;
    bool removeEmptyFolder(const QString& folder) override;
    bool pathRefused() const override;
    QString lastRefusal() const override;

private:
    const bvo::ConfinedFilesystem m_files;
    const bvo::FilesystemOptionsFlags m_ownership;
};

} // namespace osmero
} // namespace bvo
