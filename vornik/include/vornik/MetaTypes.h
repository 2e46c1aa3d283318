#pragma once

#include <QMetaType>

namespace bvo {

// Registers T under name unless a type of that name is known already, so
// that several libraries may register what they share, in any order.
template <typename T>
void bv_register_meta_type(const char* name)
{
    if (QMetaType::type(name) == QMetaType::UnknownType)
        qRegisterMetaType<T>(name);
}

} // namespace bvo
