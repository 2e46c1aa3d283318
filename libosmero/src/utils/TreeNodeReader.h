#pragma once

#include <vornik/DataStream.h>

#include <QScopedPointer>

namespace bvo {
namespace osmero {

// Reads a tree stored depth first, as both tree files store theirs: a node's
// record, its child count, then each child the same way. Bounded against
// hostile files: no deeper than a path can be, and no more children than
// what is left of the stream could hold.
template <typename Node>
class TreeNodeReader
{
public:
    // Every level of a tree path takes at least two of PATH_MAX (4096)
    // bytes: deeper nesting is no tree of files, and would exhaust the stack.
    static constexpr int MaxDepth = 2048;

    // `readRecord(stream, depth)` reads one node's own record, or refuses it
    // with null; `minRecordSize` is the smallest record with its child count.
    // Null, with nothing leaked, as soon as any node is refused.
    template <typename ReadRecord>
    static Node* read(bvo::DataStream& stream, int depth, qint64 minRecordSize, const ReadRecord& readRecord)
    {
        if (depth > MaxDepth)
            return nullptr;
        QScopedPointer<Node> node(readRecord(stream, depth));
        if (!node)
            return nullptr;
        qint32 count = -1;
        stream >> count;
        if (!stream.checkElementCount(count, minRecordSize))
            return nullptr;
        for (qint32 i = 0; i < count; ++i) {
            Node* child = read(stream, depth + 1, minRecordSize, readRecord);
            if (!child)
                return nullptr;
            node->addChild(child);
        }
        return node.take();
    }
};

} // namespace osmero
} // namespace bvo
