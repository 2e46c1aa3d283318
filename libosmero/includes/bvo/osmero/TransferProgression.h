#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QtGlobal>

namespace bvo {
namespace osmero {

// Expected and transferred byte counts of one URL's transfers.
class OSMERO_EXPORT TransferProgression
{
public:
    void update(quint32 n) { transferred += n; }

    quint32 expected = 0;
    quint32 transferred = 0;
};

} // namespace osmero
} // namespace bvo
