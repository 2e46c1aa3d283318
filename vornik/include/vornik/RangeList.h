#pragma once

#include <vornik/Range.h>

#include <QList>

namespace bvo {

// Ranges in the order their user wants them; the list neither sorts nor
// merges (a multi-range request asks for the bytes in this order).
template<typename T>
class RangeList : public QList<Range<T>>
{
public:
    using QList<Range<T>>::QList;
    RangeList() = default;
};

} // namespace bvo
