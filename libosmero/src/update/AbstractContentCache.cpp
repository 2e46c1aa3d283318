#include "update/AbstractContentCache.h"

#include "update/CachedFileSignature.h"

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>
#include <vornik/PathGate.h>

namespace bvo {
namespace osmero {

AbstractContentCache::~AbstractContentCache() = default;

QString AbstractContentCache::filePath(const QString& relativePath) const
{
    bvo::PathGate::Rule rule = bvo::PathGate::Accepted;
    const QString path = bvo::PathGate::join(m_directory.absolutePath(), relativePath, &rule);
    // A control character stays out of the log as well.
    if (path.isEmpty())
        BV_LOG(4, QStringLiteral("Cache path refused: %1%2")
                      .arg(bvo::PathGate::ruleText(rule),
                           rule == bvo::PathGate::ControlCharacter ? QString() : QStringLiteral(": ") + relativePath));
    return path;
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

bool AbstractContentCache::remove(const CachedFileSignature&, Forget)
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
