/*
 * Registers the updater's and osmero's types with the meta-type system under fully qualified
 * names. The IUpdateEngine constructor calls in here, so the names exist before an engine can emit
 * a signal.
 */
#include "HostkitMetaTypes.h"

#include <bvo/updater/IUpdateEngine.h>
#include <bvo/updater/SettingsAttributes.h>
#include <bvo/updater/UpdaterError.h>
#include <bvo/updater/UpdaterPlugin.h>
#include <bvo/updater/UpdaterPluginEvent.h>

#include <vornik/MetaTypes.h>

namespace bvo {
namespace updater {

void registerHostkitMetaTypes()
{
    bv_register_meta_type<bvo::osmero::Progress>("bvo::osmero::Progress");
    bv_register_meta_type<bvo::osmero::UpdateResultPtr>("bvo::osmero::UpdateResultPtr");
    // The string spells out the full namespace although the C++ type is written short here,
    // because lookups by name compare text.
    bv_register_meta_type<IUpdateEngine::UpdateState>("bvo::updater::IUpdateEngine::UpdateState");
    bv_register_meta_type<UpdaterPlugin*>("bvo::updater::UpdaterPlugin*");
    bv_register_meta_type<UpdaterPluginEvent*>("bvo::updater::UpdaterPluginEvent*");
    bv_register_meta_type<UpdaterPluginEventPtr>("bvo::updater::UpdaterPluginEventPtr");
    bv_register_meta_type<SettingsAttributes>("bvo::updater::SettingsAttributes");
    bv_register_meta_type<UpdaterError>("bvo::updater::UpdaterError");
}

} // namespace updater
} // namespace bvo
