#include "local/serialization/LocalTreeV01Serialization.h"

#include "utils/TreeNodeReader.h"

#include <vornik/Logger.h>

#include <QDataStream>
#include <QTimeZone>

namespace bvo {
namespace osmero {

namespace {

// The smallest node record: two empty short strings, flags, an empty
// version, an empty component, the file byte and the child count.
constexpr qint64 MinNodeRecordSize = 2 + 2 + 4 + 2 + 4 + 1 + 4;

bool streamOk(const bvo::DataStream& stream)
{
    return stream.status() == QDataStream::Ok;
}

} // namespace

bool LocalTreeV01Serialization::serialize(const ProjectTree& tree, bvo::DataStream& stream)
{
    if (tree.isNull())
        return false;
    stream << bvo::VersionNumber("0.1");
    return serializeNode(tree.root(), stream, 0);
}

bool LocalTreeV01Serialization::serializeNode(const ProjectNode* node, bvo::DataStream& stream, int depth)
{
    if (!serializeNodeData(node, stream))
        return false;
    stream << qint32(node->childrenCount());
    for (auto it = node->begin(); it != node->end(); ++it) {
        if (!serializeNode(it.node(), stream, depth + 1))
            return false;
    }
    return streamOk(stream);
}

bool LocalTreeV01Serialization::serializeNodeData(const ProjectNode* node, bvo::DataStream& stream)
{
    if (!node)
        return false;
    stream.write16BytesSizedUTF8String(node->name());
    stream.write16BytesSizedUTF8String(node->pathOnDisk());
    stream << qint32(node->flags());
    stream << node->version();
    stream << node->componentName().simplified();
    stream << node->isFile();
    if (node->isFile()) {
        stream << node->hash();
        stream << qint64(node->size());
        // Stored as an instant: a local time would change meaning with the
        // time zone. Files written before hold local times, and still load.
        stream << node->modificationDate().toUTC();
    }
    return streamOk(stream);
}

ProjectTree LocalTreeV01Serialization::unserialize(bvo::DataStream& stream)
{
    ProjectNode* root = unserializeNode(stream, 0);
    if (!root) {
        BV_LOG(5, QStringLiteral("Project tree data truncated or corrupt"));
        return ProjectTree();
    }
    return ProjectTree(root);
}

ProjectNode* LocalTreeV01Serialization::unserializeNode(bvo::DataStream& stream, int depth)
{
    return TreeNodeReader<ProjectNode>::read(stream, depth, MinNodeRecordSize,
                                             [this](bvo::DataStream& s, int d) { return unserializeNodeData(s, d); });
}

ProjectNode* LocalTreeV01Serialization::unserializeNodeData(bvo::DataStream& stream, int depth)
{
    const QString name = stream.read16BytesSizedUTF8String();
    stream.read16BytesSizedUTF8String(); // path on disk: a loaded node has none
    qint32 flags = 0;
    bvo::VersionNumber version;
    QByteArray component;
    bool isFile = false;
    stream >> flags;
    stream >> version;
    stream >> component >> isFile;
    QByteArray hash;
    qint64 size = 0;
    QDateTime date;
    if (isFile)
        stream >> hash >> size >> date;
    if (!streamOk(stream))
        return nullptr;
    // Qt reads a zone it does not know as an invalid one, which it cannot
    // write back: the writer never stores one.
    if (date.timeSpec() == Qt::TimeZone && !date.timeZone().isValid())
        return nullptr;
    // The root's name is free; below it, a name is one confined path level.
    if (depth > 0 && !ProjectNode::isValidName(name, depth == 1))
        return nullptr;

    auto* node = new ProjectNode;
    node->setName(name);
    node->setHash(hash);
    node->setSize(quint32(quint64(size) & 0xFFFFFFFFu));
    node->setVersion(version);
    node->setIsFile(isFile);
    node->setModificationDate(date);
    node->setComponentName(component.simplified());
    node->setFlags(ProjectNode::FileAttributes(flags));
    return node;
}

} // namespace osmero
} // namespace bvo
