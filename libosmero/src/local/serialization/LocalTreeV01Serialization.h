#pragma once

#include <bvo/osmero/ProjectTree.h>

#include <bvo/osmero/utils/SerializedContentManager.h>

#include <QDateTime>

namespace bvo {
namespace osmero {

// Version 0.1 of the "project_tree" payload: the nodes depth-first in
// pre-order, each record followed by its child count and its children.
class LocalTreeV01Serialization : public AbstractSerializationHelper<ProjectTree>,
                                  public AbstractUnSerializationHelper<ProjectTree>
{
public:
    ~LocalTreeV01Serialization() override = default;

    bool serialize(const ProjectTree& tree, bvo::DataStream& stream) override;
    // An empty tree, logged, when the data is truncated or not sound: a tree
    // is never handed out half read.
    ProjectTree unserialize(bvo::DataStream& stream) override;
    // The checks of unserialize, without building the tree.
    bool reads(bvo::DataStream& stream) override;

protected:
    // `path` is the node's path in the tree, built on the way down rather
    // than walked up again for every node.
    virtual bool serializeNode(const ProjectNode* node, bvo::DataStream& stream, int depth, const QString& path);
    virtual bool serializeNodeData(const ProjectNode* node, bvo::DataStream& stream, const QString& path);
    // The node with its subtree, or null when the data is not sound.
    virtual ProjectNode* unserializeNode(bvo::DataStream& stream, int depth);
    // A childless node, or null when the data is not sound.
    virtual ProjectNode* unserializeNodeData(bvo::DataStream& stream, int depth);

private:
    // One node's own fields as the file holds them.
    struct NodeRecord {
        QString name;
        qint32 flags = 0;
        bvo::VersionNumber version;
        QString versionText; // what `version` was read from
        QByteArray component;
        bool isFile = false;
        QByteArray hash;
        qint64 size = 0;
        QDateTime date;
    };
    // False when the record is not sound at that depth. A record read
    // into again keeps the version of the one before when its text is the
    // same: nearly every node holds its neighbour's.
    static bool readRecord(bvo::DataStream& stream, int depth, NodeRecord& record);

    NodeRecord m_record; // read into by unserializeNodeData
};

} // namespace osmero
} // namespace bvo
