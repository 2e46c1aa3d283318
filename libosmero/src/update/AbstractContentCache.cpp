#include "update/AbstractContentCache.h"

#include "update/CachedFileSignature.h"

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>
#include <vornik/Path.h>

namespace bvo {
namespace osmero {

namespace {

// A path that names something inside the directory it is joined to: no
// absolute path, no empty, "." or ".." name, no backslash or NUL.
bool staysInside(const QString& relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/')))
        return false;
    const QStringList names = relativePath.split(QLatin1Char('/'));
    for (const QString& name : names) {
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
            || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
            return false;
    }
    return true;
}

} // namespace

AbstractContentCache::~AbstractContentCache() = default;

QString AbstractContentCache::filePath(const QString& relativePath) const
{
    if (!staysInside(relativePath)) {
        BV_LOG(4, QStringLiteral("Refusing path outside the cache: %1").arg(relativePath));
        return QString();
    }
    return m_directory.absolutePath() / relativePath;
}

bool AbstractContentCache::contains(const CachedFileSignature& entry, QByteArray&) const
{
    entry.setChecked(true);
    entry.setValid(true);
    return true;
}

bool AbstractContentCache::update(const CachedFileSignature& entry)
{
    entry.setChecked(false);
    entry.setValid(false);
    return true;
}

bool AbstractContentCache::remove(const CachedFileSignature&)
{
    return true;
}

void AbstractContentCache::clean()
{
    const QString path = m_directory.absolutePath();
    bvLog(0) << "cleaning" << path;
    if (!bvo::Filesystem::remove(path, bvo::Filesystem::Recursive))
        BV_LOG(4, QStringLiteral("Cache not cleaned"));
}

} // namespace osmero
} // namespace bvo
