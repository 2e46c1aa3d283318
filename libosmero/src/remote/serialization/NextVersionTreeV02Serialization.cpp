/*
 * Turns the version 1.0 serializer into version 2.0 by passing true to its constructor; the base
 * class does the work.
 */
#include "remote/serialization/NextVersionTreeV02Serialization.h"

namespace bvo {
namespace osmero {

NextVersionTreeV02Serialization::NextVersionTreeV02Serialization() : NextVersionTreeV01Serialization(true)
{
}

NextVersionTreeV02Serialization::~NextVersionTreeV02Serialization() = default;

} // namespace osmero
} // namespace bvo
