/*
 * Supplies a creator for any default-constructible command type; each create() allocates a new
 * object that the caller must own.
 */
#pragma once

#include "messaging/AbstractOsmeroMSCommandCreator.h"

namespace bvo {
namespace osmero {

template <typename T>
class MSCommandCreator : public AbstractOsmeroMSCommandCreator
{
public:
    AbstractOsmeroMSCommand* create() const override { return new T; }
};

} // namespace osmero
} // namespace bvo
