/*
 * Defines the constructor and destructor of a QObject-based interface, handing the parent to
 * QObject.
 */
#include <bvo/updater/ISettingsManager.h>


namespace bvo {
namespace updater {

ISettingsManager::ISettingsManager(QObject* parent) : QObject(parent) {}

ISettingsManager::~ISettingsManager() = default;

} // namespace updater
} // namespace bvo
