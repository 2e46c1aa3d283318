#pragma once

namespace bvo {
namespace osmero {

class AbstractOsmeroMSCommand;

// Makes the empty command of one name, for the receive path to parse into.
class AbstractOsmeroMSCommandCreator
{
public:
    virtual ~AbstractOsmeroMSCommandCreator() = default;
    // A new command, owned by the caller; never null.
    virtual AbstractOsmeroMSCommand* create() const = 0;
};

} // namespace osmero
} // namespace bvo
