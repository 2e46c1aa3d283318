#pragma once

#include "remote/serialization/NextVersionTreeV01Serialization.h"

namespace bvo {
namespace osmero {

// Version 2.0: version 1.0 with each node's paths on disk, per system mask.
class NextVersionTreeV02Serialization : public NextVersionTreeV01Serialization
{
public:
    NextVersionTreeV02Serialization();
    ~NextVersionTreeV02Serialization() override;
};

} // namespace osmero
} // namespace bvo
