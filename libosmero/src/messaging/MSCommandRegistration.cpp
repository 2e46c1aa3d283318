#include "messaging/MSCommandRegistration.h"

#include <vornik/AbstractApplicationBase.h>
#include <vornik/Console.h>

namespace bvo {
namespace osmero {

void registerMSCommandCreator(const QByteArray& name, const char* creatorName, AbstractOsmeroMSCommandCreator* creator)
{
    MSCommandRegistery& registery = MSCommandRegistery::instance();
    if (registery.get(name)) {
        delete creator;
        return;
    }
    if (bvo::AbstractApplicationBase::env(QStringLiteral("BV_DEBUG_SR"), false).toBool())
        bvo::Console::pprint(QStringLiteral("[Static Registery] Registering %1 as \"%2\" in StaticRegistery<%3,%4>\n")
                                 .arg(QString::fromLatin1(creatorName), QString::fromLatin1(name),
                                      QStringLiteral("QByteArray"), QStringLiteral("AbstractOsmeroMSCommandCreator")));
    registery.add(name, creator);
}

} // namespace osmero
} // namespace bvo
