// The commands of the engine-state catalogue, registered when the library
// loads, in this order.

#include "messaging/ActivateComponentMSCommand.h"
#include "messaging/ComponentsListMSCommand.h"
#include "messaging/ErrorMSCommand.h"
#include "messaging/GetComponentsListMSCommand.h"
#include "messaging/HelloMSCommand.h"
#include "messaging/MSCommandRegistration.h"
#include "messaging/ProgressMSCommand.h"
#include "messaging/SetEnvOsmeroMSCommand.h"
#include "messaging/StepMSCommand.h"
#include "messaging/UpdateFinishedMSCommand.h"

namespace bvo {
namespace osmero {
namespace {

// Each object does its work in its constructor and is not used afterwards. Objects in one file are
// initialised in the order of their definitions, so moving a line changes the registration order.
// The unnamed namespace lets MSCommandRegistration.cpp use the same variable names.
const MSCommandRegistration<HelloMSCommand> hello("HELLO", "HelloMSCommandCreator");
const MSCommandRegistration<SetEnvOsmeroMSCommand> set("SET", "SetEnvOsmeroMSCommandCreator");
const MSCommandRegistration<StepMSCommand> step("STEP", "StepMSCommandCreator");
const MSCommandRegistration<ProgressMSCommand> progress("PROGRESS", "ProgressMSCommandCreator");
const MSCommandRegistration<UpdateFinishedMSCommand> finished("FINISHED", "UpdateFinishedMSCommandCreator");
// MSCommandRegistration.cpp registers these names too. Which file's objects are initialised first
// is not fixed, and the later creator for a name is deleted, so both files must give a name the
// same command type.
const MSCommandRegistration<ComponentsListMSCommand> componentsList("COMPONENTS_LIST",
                                                                   "ComponentsListMSCommandCreator");
const MSCommandRegistration<ActivateComponentMSCommand> activateComponent("ACTIVATE_COMPONENT",
                                                                          "ActivateComponentMSCommandCreator");
const MSCommandRegistration<GetComponentsListMSCommand> getComponentsList("GET_COMPONENTS_LIST",
                                                                          "GetComponentsListMSCommandCreator");
// The string is the key that a received "_msg_id" is looked up by, so it must match exactly, case
// included.
const MSCommandRegistration<ErrorMSCommand> error("ERROR", "ErrorMSCommandCreator");

} // namespace
} // namespace osmero
} // namespace bvo
