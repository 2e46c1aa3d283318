#pragma once

#include <bvo/osmero/NextVersionNode.h>

#include <bvo/osmero/utils/SerializedContentManager.h>

#include <QByteArray>
#include <QList>

namespace bvo {
namespace osmero {

// Version 1.0 of the next-version tree payload: the component table, then
// the nodes depth-first in pre-order, each record followed by its child
// count and its children; components are named by their table index.
class NextVersionTreeV01Serialization : public AbstractSerializationHelper<NextVersionTree>,
                                        public AbstractUnSerializationHelper<NextVersionTree>
{
public:
    NextVersionTreeV01Serialization();
    ~NextVersionTreeV01Serialization() override;

    // False, writing nothing, for a tree without root or with more
    // components than a 16-bit index can name.
    bool serialize(const NextVersionTree& tree, bvo::DataStream& stream) override;
    // A null tree, logged, when the data is truncated or not sound: a tree
    // is never handed out half read.
    NextVersionTree unserialize(bvo::DataStream& stream) override;

protected:
    // Format 2.0 adds the paths on disk of every node.
    explicit NextVersionTreeV01Serialization(bool withPathsOnDisk);

    virtual bool serializeNode(const NextVersionNode* node, bvo::DataStream& stream);
    virtual bool serializeNodeData(const NextVersionNode* node, bvo::DataStream& stream);
    // The node with its subtree, or null when the data is not sound.
    virtual NextVersionNode* unserializeNode(bvo::DataStream& stream, int depth);
    // A childless node, or null when the data is not sound.
    virtual NextVersionNode* unserializeNodeData(bvo::DataStream& stream, int depth);

private:
    QList<QByteArray> m_components;
    bool m_withPathsOnDisk;
};

} // namespace osmero
} // namespace bvo
