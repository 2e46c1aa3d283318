#pragma once

#include "local/FileActions.h"

namespace bvo {
namespace osmero {

// File actions taken by this process itself.
class DirectFileActions : public FileActions
{
public:
    bool isElevated() const override { return false; }
    QString stagingPath(const QString& target, const QString&) const override { return target; }
    bool removeLater(const QString& path, const DelayedRemoval& removal) override;
    bool writeOwnFirst(const QString& file, const QByteArray& content) override;
    void hideCopy(const QString& path) override;
    bool rename(const QString& source, const QString& destination) override;
    bool remove(const QString& path, bool recursive) override;
    bool mkpath(const QString& path) override;
    bool write(const QString& file, const QByteArray& content) override;
    bool copy(const QString& source, const QString& destination) override;
    bool setExecutable(const QString& path, bool executable) override;
    bool setHidden(const QString& path, bool hidden) override;
    // Both attributes as `flags` says: what the file had before goes.
    void setAttributes(const QString& path, _ProjectNodeBase::FileAttributes flags) override;
    QString lastRefusal() const override;
};

} // namespace osmero
} // namespace bvo
