/*
 * Carries an error to the plug-ins, either a complete UpdaterError or one built from bare text
 * with code 0 and level Error.
 */
#include <bvo/updater/UpdaterPluginErrorEvent.h>

namespace bvo {
namespace updater {

UpdaterPluginErrorEvent::UpdaterPluginErrorEvent(const UpdaterError& error) : UpdaterPluginEvent(Error), m_error(error)
{
}

UpdaterPluginErrorEvent::UpdaterPluginErrorEvent(const QString& text)
    : UpdaterPluginEvent(Error), m_error(text, QString(), 0, UpdaterError::Error)
{
}

} // namespace updater
} // namespace bvo
