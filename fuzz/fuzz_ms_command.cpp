// Messages of the local command protocol, as any end of a connection parses
// them before it looks at what they are: a command nobody takes (an
// operation sent to an end that is not the service) must free what it holds.
#include "FuzzSupport.h"

#include "messaging/MSCommandRegistration.h"
#include "service/ElevatedOperationCommand.h"

#include <vornik/Json.h>

#include <cstdlib>
#include <memory>

OSMERO_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QVariantMap message = bvo::bv_json_to_variant(fuzzBytes(data, size).trimmed()).toMap();
    const QByteArray name = message.value(QStringLiteral("_msg_id")).toByteArray();
    const bvo::osmero::AbstractOsmeroMSCommandCreator* creator = bvo::osmero::msCommandRegistery().get(name);
    if (!creator)
        return 0;
    std::unique_ptr<bvo::osmero::AbstractOsmeroMSCommand> command(creator->create());
    if (!command->parse(message))
        return 0;
    // An operation command that parsed holds its operation until the
    // service takes it; here nobody does.
    const auto* operation = dynamic_cast<const bvo::osmero::ElevatedOperationCommand*>(command.get());
    if (operation && !operation->operation())
        std::abort();
    command->build();
    return 0;
}
