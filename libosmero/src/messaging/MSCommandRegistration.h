#pragma once

#include "messaging/AbstractOsmeroMSCommandCreator.h"
#include "messaging/MSCommandCreator.h"
#include "messaging/StaticRegistery.h"

#include <QByteArray>

namespace bvo {
namespace osmero {

typedef bvo::StaticRegistery<QByteArray, AbstractOsmeroMSCommandCreator> MSCommandRegistery;

// The process-wide registry of commands. Receivers look commands up through
// this function, so that every program that receives links the file that
// registers the protocol's own commands (a static library drops files that
// nothing refers to).
MSCommandRegistery& msCommandRegistery();

// Registers `creator` under `name` unless the name is taken (then the
// creator is deleted). With BV_DEBUG_SR true in the environment, each
// registration that adds a creator is printed to the console.
void registerMSCommandCreator(const QByteArray& name, const char* creatorName, AbstractOsmeroMSCommandCreator* creator);

// A static object of this type registers command T at library load.
template <typename T>
class MSCommandRegistration
{
public:
    MSCommandRegistration(const QByteArray& name, const char* creatorName)
    {
        registerMSCommandCreator(name, creatorName, new MSCommandCreator<T>);
    }
};

} // namespace osmero
} // namespace bvo
