#include "local/DirectFileActions.h"

#include "local/UpdateUtils.h"
#include "utils/WriteOwnership.h"

#include <vornik/Filesystem.h>


namespace bvo {
namespace osmero {

bool DirectFileActions::rename(const QString& source, const QString& destination)
{
    return bvo::Filesystem::rename(source, destination, bvo::Filesystem::Overwrite | WriteOwnership::options());
}

bool DirectFileActions::remove(const QString& path, bool recursive)
{
    return bvo::Filesystem::remove(path, recursive ? bvo::Filesystem::Recursive : bvo::Filesystem::NoOptions);
}

bool DirectFileActions::mkpath(const QString& path)
{
    return bvo::Filesystem::mkpath(path, WriteOwnership::options());
}

bool DirectFileActions::write(const QString& file, const QByteArray& content)
{
    return bvo::Filesystem::saveContent(content, file, bvo::Filesystem::Overwrite | WriteOwnership::options());
}

bool DirectFileActions::copy(const QString& source, const QString& destination)
{
    return bvo::Filesystem::copy(source, destination,
                                 bvo::Filesystem::Recursive | bvo::Filesystem::Overwrite | WriteOwnership::options());
}

bool DirectFileActions::setExecutable(const QString& path, bool executable)
{
    return bvo::Filesystem::setExecutable(path, executable);
}

bool DirectFileActions::setHidden(const QString& path, bool hidden)
{
    return bvo::Filesystem::setHidden(path, hidden);
}

bool DirectFileActions::removeLater(const QString& path, const DelayedRemoval& removal)
{
    return removal(path, false);
}

bool DirectFileActions::writeOwnFirst(const QString& file, const QByteArray& content)
{
    return write(file, content);
}

void DirectFileActions::hideCopy(const QString& path)
{
    bvo::Filesystem::setHidden(path, true);
}

QString DirectFileActions::lastRefusal() const
{
    return bvo::Filesystem::lastError();
}

void DirectFileActions::setAttributes(const QString& path, _ProjectNodeBase::FileAttributes flags)
{
    update_utils::set_attributes(path, flags);
}

} // namespace osmero
} // namespace bvo
