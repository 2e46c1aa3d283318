/*
 * Defines the constructor and destructor of a QObject-based interface, handing the parent to
 * QObject.
 */
#include <bvo/updater/INetworkManager.h>


namespace bvo {
namespace updater {

INetworkManager::INetworkManager(QObject* parent) : QObject(parent) {}

INetworkManager::~INetworkManager() = default;

} // namespace updater
} // namespace bvo
