#include "service/ElevatedOperationsManager.h"

#include <vornik/Logger.h>

#include <unistd.h>

namespace bvo {
namespace osmero {

ElevatedOperationsManager::ElevatedOperationsManager(QObject* parent) : QObject(parent)
{
}

ElevatedOperationsManager::~ElevatedOperationsManager() = default;

bool ElevatedOperationsManager::mkpath(const QString&)
{
    return elevate();
}

bool ElevatedOperationsManager::setPermissions(const QString&, QFile::Permissions, int)
{
    return elevate();
}

bool ElevatedOperationsManager::setHidden(const QString&, bool)
{
    return elevate();
}

bool ElevatedOperationsManager::setExecutable(const QString&, bool)
{
    return elevate();
}

bool ElevatedOperationsManager::write(const QString&, const QByteArray&, bool)
{
    return elevate();
}

bool ElevatedOperationsManager::launch(const QString&)
{
    return elevate();
}

bool ElevatedOperationsManager::remove(const QString& path, bool)
{
    BV_LOG(1, QStringLiteral("Remove %1").arg(path));
    return elevate();
}

bool ElevatedOperationsManager::rename(const QString& source, const QString& destination, bool, bool)
{
    BV_LOG(1, QStringLiteral("Move %1 -> %2").arg(source, destination));
    return elevate();
}

bool ElevatedOperationsManager::copy(const QString& source, const QString& destination, bool, bool)
{
    BV_LOG(1, QStringLiteral("Copy %1 -> %2").arg(source, destination));
    return elevate();
}

int ElevatedOperationsManager::execute(const QString&)
{
    elevate();
    return -1;
}

bool ElevatedOperationsManager::isElevated() const
{
    return m_elevationRequested;
}

bool ElevatedOperationsManager::userIsAdmin()
{
    return geteuid() == 0;
}

// Without a service provider there is no service to carry a request: every
// request fails, and logs so each time.
bool ElevatedOperationsManager::elevate()
{
    m_elevationRequested = true;
    BV_LOG(5, QStringLiteral("No provider set, cant elevate"));
    return false;
}

} // namespace osmero
} // namespace bvo
