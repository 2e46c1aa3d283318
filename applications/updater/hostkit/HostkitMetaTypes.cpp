#include "HostkitMetaTypes.h"

#include <bvo/updater/IUpdateEngine.h>
#include <bvo/updater/SettingsAttributes.h>
#include <bvo/updater/UpdaterError.h>
#include <bvo/updater/UpdaterPlugin.h>
#include <bvo/updater/UpdaterPluginEvent.h>

#include <QMetaType>

namespace bvo {
namespace updater {

namespace {

template <typename T>
void registerOnce(const char* name)
{
    if (QMetaType::type(name) == QMetaType::UnknownType)
        qRegisterMetaType<T>(name);
}

} // namespace

void registerHostkitMetaTypes()
{
    registerOnce<bvo::osmero::Progress>("bvo::osmero::Progress");
    registerOnce<bvo::osmero::UpdateResultPtr>("bvo::osmero::UpdateResultPtr");
    registerOnce<IUpdateEngine::UpdateState>("bvo::updater::IUpdateEngine::UpdateState");
    registerOnce<UpdaterPlugin*>("bvo::updater::UpdaterPlugin*");
    registerOnce<UpdaterPluginEvent*>("bvo::updater::UpdaterPluginEvent*");
    registerOnce<UpdaterPluginEventPtr>("bvo::updater::UpdaterPluginEventPtr");
    registerOnce<SettingsAttributes>("bvo::updater::SettingsAttributes");
    registerOnce<UpdaterError>("bvo::updater::UpdaterError");
}

} // namespace updater
} // namespace bvo
