#include "local/serialization/LocalTreeV01Serialization.h"

#include "utils/TreeNodeReader.h"

#include <vornik/Logger.h>
#include <vornik/Path.h>

#include <QDataStream>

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

// A file's date as the writer stores it: local time, UTC or an offset from
// it, read field by field as QDataStream lays them out. Qt would open the
// zone file of a date in a named zone by the name the tree gives, a tree
// the game's owner may write: a path there (a FIFO, /dev/stdin) would be
// waited on. The writer never stores such a date, so none is read.
bool readDate(bvo::DataStream& stream, QDateTime& date)
{
    QDate day;
    QTime time;
    qint8 zoneKind = 0;
    stream >> day >> time >> zoneKind;
    switch (zoneKind) {
    case Qt::LocalTime:
    case Qt::UTC:
        date = QDateTime(day, time, Qt::TimeSpec(zoneKind));
        return true;
    case Qt::OffsetFromUTC: {
        qint32 offset = 0;
        stream >> offset;
        date = QDateTime(day, time, Qt::OffsetFromUTC, offset);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

bool LocalTreeV01Serialization::serialize(const ProjectTree& tree, bvo::DataStream& stream)
{
    if (tree.isNull())
        return false;
    stream << bvo::VersionNumber("0.1");
    return serializeNode(tree.root(), stream, 0, QString());
}

bool LocalTreeV01Serialization::serializeNode(const ProjectNode* node, bvo::DataStream& stream, int depth,
                                              const QString& path)
{
    if (!serializeNodeData(node, stream, path))
        return false;
    stream << qint32(node->childrenCount());
    for (auto it = node->begin(); it != node->end(); ++it) {
        const QString name = it.node()->name();
        if (!serializeNode(it.node(), stream, depth + 1, path.isEmpty() ? name : path / name))
            return false;
    }
    return streamOk(stream);
}

bool LocalTreeV01Serialization::serializeNodeData(const ProjectNode* node, bvo::DataStream& stream,
                                                  const QString& path)
{
    if (!node)
        return false;
    stream.write16BytesSizedUTF8String(node->name());
    stream.write16BytesSizedUTF8String(node->pathOnDisk(path));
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
    NodeRecord& record = m_record;
    if (!readRecord(stream, depth, record))
        return nullptr;
    auto* node = new ProjectNode;
    node->setName(record.name);
    node->setHash(record.hash);
    node->setSize(quint32(quint64(record.size) & 0xFFFFFFFFu));
    node->setVersion(record.version);
    node->setIsFile(record.isFile);
    node->setModificationDate(record.date);
    node->setComponentName(record.component.simplified());
    node->setFlags(ProjectNode::FileAttributes(record.flags));
    return node;
}

bool LocalTreeV01Serialization::reads(bvo::DataStream& stream)
{
    // Stands for a node while the tree is only checked: nothing is kept.
    struct CheckedNode {
        void addChild(CheckedNode* child) { delete child; }
    };
    NodeRecord record;
    const QScopedPointer<CheckedNode> root(TreeNodeReader<CheckedNode>::read(
        stream, 0, MinNodeRecordSize,
        [&record](bvo::DataStream& s, int depth) { return readRecord(s, depth, record) ? new CheckedNode : nullptr; }));
    return !root.isNull();
}

bool LocalTreeV01Serialization::readRecord(bvo::DataStream& stream, int depth, NodeRecord& record)
{
    record.name = stream.read16BytesSizedUTF8String();
    stream.read16BytesSizedUTF8String(); // path on disk: a loaded node has none
    stream >> record.flags;
    const QString versionText = stream.read16BytesSizedUTF8String();
    if (versionText != record.versionText) {
        record.version = bvo::VersionNumber(versionText);
        record.versionText = versionText;
    }
    stream >> record.component >> record.isFile;
    record.hash.clear();
    record.size = 0;
    record.date = QDateTime();
    if (record.isFile) {
        stream >> record.hash >> record.size;
        if (!readDate(stream, record.date))
            return false;
    }
    if (!streamOk(stream))
        return false;
    // The root's name is free; below it, a name is one confined path level.
    return depth == 0 || ProjectNode::isValidName(record.name, depth == 1);
}

} // namespace osmero
} // namespace bvo
