#pragma once

#include <bvo/updater/UpdaterError.h>
#include <bvo/updater/UpdaterPluginEvent.h>

namespace bvo {
namespace updater {

// Type 1: a problem to show the user (the main window shows it).
class HOSTKIT_EXPORT UpdaterPluginErrorEvent : public UpdaterPluginEvent
{
public:
    explicit UpdaterPluginErrorEvent(const UpdaterError& error);
    // An error of that text, no HTML text, code 0, level 2.
    explicit UpdaterPluginErrorEvent(const QString& text);

    UpdaterError error() const { return m_error; }

private:
    UpdaterError m_error;
};

} // namespace updater
} // namespace bvo
