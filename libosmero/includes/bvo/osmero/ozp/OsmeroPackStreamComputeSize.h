#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ozp/OsmeroPackStreamCheckSizeTransformation.h>

namespace bvo {
namespace osmero {

// Counts the bytes passing through; size() gives the count.
class OSMERO_EXPORT OsmeroPackStreamComputeSize : public OsmeroPackStreamCheckSizeTransformation
{
public:
    OsmeroPackStreamComputeSize();

protected:
    bool doFinalize() override;
};

} // namespace osmero
} // namespace bvo
