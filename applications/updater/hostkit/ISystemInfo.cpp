#include <bvo/updater/ISystemInfo.h>


namespace bvo {
namespace updater {

ISystemInfo::ISystemInfo(QObject* parent) : QObject(parent) {}

ISystemInfo::~ISystemInfo() = default;

} // namespace updater
} // namespace bvo
