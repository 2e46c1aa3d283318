#include "DirectoryWalk.h"

#include "EntryActions.h"

#include <vornik/Descriptor.h>
#include <vornik/DiskName.h>

#include <QFile>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace bvo {

DirectoryWalk::DirectoryWalk(const Filesystem::ExploreCallback& callback, bool recursive)
    : m_callback(callback), m_recursive(recursive)
{
}

bool DirectoryWalk::run(const QString& directory)
{
    m_root = QFile::encodeName(directory);
    const Descriptor root(::open(m_root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return root.isValid() && walk(root.get(), QByteArray());
}

bool DirectoryWalk::walk(int folder, const QByteArray& relativeDirectory)
{
    // An unreadable directory yields what could be read of it.
    std::vector<QByteArray> names;
    const QByteArray path = relativeDirectory.isEmpty() ? m_root : m_root + '/' + relativeDirectory;
    EntryActions::forEach(folder, DiskName::text(path), [&](const QByteArray& name) {
        names.push_back(name);
        return true;
    });
    std::sort(names.begin(), names.end());

    Filesystem::ExploredEntry entry;
    entry.relativeDirectory = relativeDirectory;
    for (const QByteArray& name : names) {
        entry.name = name;
        if (::fstatat(folder, name.constData(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since it was listed
        if (!m_callback(entry))
            return false;
        if (!m_recursive || !S_ISDIR(entry.status.st_mode))
            continue;
        const Descriptor below(::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (below.isValid() && !walk(below.get(), entry.relativePath()))
            return false;
    }
    return true;
}

} // namespace bvo
