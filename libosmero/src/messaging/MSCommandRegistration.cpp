/*
 * Fills the process-wide table that maps a message name to the creator of its command. Static
 * objects at the end of the file run registerMSCommandCreator() during static initialisation,
 * before main() in a program linked with them. OsmeroMSPeer later reads the same table through
 * msCommandRegistery() to turn a received name into a command object.
 */
#include "messaging/MSCommandRegistration.h"

#include "messaging/ActivateComponentMSCommand.h"
#include "messaging/AuthMSCommand.h"
#include "messaging/ComponentsListMSCommand.h"
#include "messaging/ErrorMSCommand.h"
#include "messaging/GetComponentsListMSCommand.h"
#include "messaging/HelloMSCommand.h"
#include "messaging/LogMSCommand.h"
#include "messaging/ProgressMSCommand.h"
#include "messaging/SetEnvOsmeroMSCommand.h"
#include "messaging/StepMSCommand.h"
#include "messaging/UpdateFinishedMSCommand.h"

#include <vornik/AbstractApplicationBase.h>
#include <vornik/Console.h>

namespace bvo {
namespace osmero {

MSCommandRegistery& msCommandRegistery()
{
    return MSCommandRegistery::instance();
}

void registerMSCommandCreator(const QByteArray& name, const char* creatorName, AbstractOsmeroMSCommandCreator* creator)
{
    MSCommandRegistery& registery = msCommandRegistery();
    // The first registration of a name wins. The function has taken over the creator by now, so a
    // rejected one must be deleted here or it would leak.
    if (registery.get(name)) {
        delete creator;
        return;
    }
    // This comes after the check for a taken name, so a rejected duplicate prints nothing. The
    // setting defaults to false when the variable is absent.
    if (bvo::AbstractApplicationBase::env(QStringLiteral("BV_DEBUG_SR"), false).toBool())
        bvo::Console::pprint(QStringLiteral("[Static Registery] Registering %1 as \"%2\" in StaticRegistery<%3,%4>\n")
                                 .arg(QString::fromLatin1(creatorName), QString::fromLatin1(name),
                                      QStringLiteral("QByteArray"), QStringLiteral("AbstractOsmeroMSCommandCreator")));
    // From here on the registry holds the pointer, and the caller must not delete it.
    registery.add(name, creator);
}

namespace {

// The protocol's own commands, in this order. The elevated operations'
// commands register with their model.
const MSCommandRegistration<HelloMSCommand> hello("HELLO", "HelloMSCommandCreator");
const MSCommandRegistration<SetEnvOsmeroMSCommand> set("SET", "SetEnvOsmeroMSCommandCreator");
const MSCommandRegistration<StepMSCommand> step("STEP", "StepMSCommandCreator");
const MSCommandRegistration<ProgressMSCommand> progress("PROGRESS", "ProgressMSCommandCreator");
const MSCommandRegistration<UpdateFinishedMSCommand> finished("FINISHED", "UpdateFinishedMSCommandCreator");
const MSCommandRegistration<ComponentsListMSCommand> componentsList("COMPONENTS_LIST",
                                                                   "ComponentsListMSCommandCreator");
const MSCommandRegistration<ActivateComponentMSCommand> activateComponent("ACTIVATE_COMPONENT",
                                                                          "ActivateComponentMSCommandCreator");
const MSCommandRegistration<GetComponentsListMSCommand> getComponentsList("GET_COMPONENTS_LIST",
                                                                          "GetComponentsListMSCommandCreator");
const MSCommandRegistration<ErrorMSCommand> error("ERROR", "ErrorMSCommandCreator");

// LOG and AUTH are registered here but not in MSCommandCatalogue.cpp. Without the AUTH entry a
// peer would answer the handshake's messages with UnknownCommand and never emit commandReceived()
// for them, so the handshake could not finish.
const MSCommandRegistration<LogMSCommand> logLine("LOG", "LogMSCommandCreator");
const MSCommandRegistration<AuthMSCommand> auth("AUTH", "AuthMSCommandCreator");

} // namespace
} // namespace osmero
} // namespace bvo
