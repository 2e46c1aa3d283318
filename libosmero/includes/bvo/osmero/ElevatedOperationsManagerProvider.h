#pragma once

#include <bvo/osmero/OsmeroExport.h>

namespace bvo {
namespace osmero {

// The host's source of its elevated-operations manager. The object that
// implements it must also be a QObject offering the invokable method
// `elevatedOperationsManager(bvo::osmero::ElevatedOperationsManager*&)`,
// which stores the host's manager into the referenced pointer.
class OSMERO_EXPORT ElevatedOperationsManagerProvider
{
public:
    virtual ~ElevatedOperationsManagerProvider() = default;
};

} // namespace osmero
} // namespace bvo
