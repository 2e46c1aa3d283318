#include "remote/serialization/NextVersionTreeV01Serialization.h"

#include "utils/TreeNodeReader.h"

#include <bvo/osmero/ProjectNode.h>

#include <vornik/Logger.h>

#include <QDataStream>
#include <QMap>

namespace bvo {
namespace osmero {

namespace {

// The smallest node record of 1.0: an empty name, the type, an empty hash,
// flags, size, system mask, component index and the child count; 2.0 adds
// an empty paths-on-disk count.
constexpr qint64 MinNodeRecordSize = 2 + 1 + 4 + 4 + 4 + 2 + 2 + 4;
constexpr qint64 PathsOnDiskCountSize = 4;
// A component name takes at least its 32-bit length.
constexpr qint64 MinComponentSize = 4;
// Indexes are written as signed 16-bit numbers.
constexpr int MaxComponents = 32767;

bool streamOk(const bvo::DataStream& stream)
{
    return stream.status() == QDataStream::Ok;
}

// A path on disk comes from the update center: it must stay inside the
// project (or the designed ".." node) and be relative.
bool isConfinedDiskPath(const QString& path)
{
    return !path.isEmpty() && ProjectNode::isConfinedPath(path);
}

// The short string form, read here rather than through the stream's own
// reader, which would cut a name at an embedded NUL instead of refusing it.
bool readName(bvo::DataStream& stream, QString& name)
{
    quint16 size = 0;
    stream >> size;
    if (!stream.checkElementCount(size, 1))
        return false;
    QByteArray utf8(size, Qt::Uninitialized);
    if (!streamOk(stream) || stream.readRawData(utf8.data(), size) != size || utf8.contains('\0'))
        return false;
    name = QString::fromUtf8(utf8);
    return true;
}

} // namespace

NextVersionTreeV01Serialization::NextVersionTreeV01Serialization() : NextVersionTreeV01Serialization(false)
{
}

NextVersionTreeV01Serialization::NextVersionTreeV01Serialization(bool withPathsOnDisk)
    : m_withPathsOnDisk(withPathsOnDisk)
{
}

NextVersionTreeV01Serialization::~NextVersionTreeV01Serialization() = default;

bool NextVersionTreeV01Serialization::serialize(const NextVersionTree& tree, bvo::DataStream& stream)
{
    if (tree.isNull())
        return false;
    m_components.clear();
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        if (!m_components.contains(it->component()))
            m_components.append(it->component());
    }
    if (m_components.size() > MaxComponents) {
        BV_LOG(5, QStringLiteral("Tree has %1 components, more than a tree file can name")
                      .arg(m_components.size()));
        return false;
    }
    stream << bvo::VersionNumber(m_withPathsOnDisk ? "2.0" : "1.0");
    stream << quint32(m_components.size());
    for (const QByteArray& component : qAsConst(m_components))
        stream << component;
    return serializeNode(tree.root(), stream);
}

bool NextVersionTreeV01Serialization::serializeNode(const NextVersionNode* node, bvo::DataStream& stream)
{
    if (!serializeNodeData(node, stream))
        return false;
    stream << qint32(node->childrenCount());
    for (auto it = node->begin(); it != node->end(); ++it) {
        if (!serializeNode(it.node(), stream))
            return false;
    }
    return streamOk(stream);
}

bool NextVersionTreeV01Serialization::serializeNodeData(const NextVersionNode* node, bvo::DataStream& stream)
{
    if (!node)
        return false;
    stream.write16BytesSizedUTF8String(node->name());
    stream << qint8(node->nodeType());
    stream << node->hash();
    stream << qint32(node->flags());
    stream << qint32(node->size());
    stream << qint16(node->targetOs());
    stream << qint16(m_components.indexOf(node->component()));
    if (m_withPathsOnDisk)
        stream << node->pathsOnDisk();
    return streamOk(stream);
}

NextVersionTree NextVersionTreeV01Serialization::unserialize(bvo::DataStream& stream)
{
    m_components.clear();
    quint32 count = 0;
    stream >> count;
    if (!stream.checkElementCount(count, MinComponentSize)) {
        BV_LOG(5, QStringLiteral("Next version tree data truncated or corrupt"));
        return NextVersionTree();
    }
    for (quint32 i = 0; i < count; ++i) {
        QByteArray component;
        stream >> component;
        m_components.append(component);
    }
    NextVersionNode* root = streamOk(stream) ? unserializeNode(stream, 0) : nullptr;
    if (!root) {
        BV_LOG(5, QStringLiteral("Next version tree data truncated or corrupt"));
        return NextVersionTree();
    }
    return NextVersionTree(root);
}

NextVersionNode* NextVersionTreeV01Serialization::unserializeNode(bvo::DataStream& stream, int depth)
{
    const qint64 minRecord = MinNodeRecordSize + (m_withPathsOnDisk ? PathsOnDiskCountSize : 0);
    return TreeNodeReader<NextVersionNode>::read(
        stream, depth, minRecord, [this](bvo::DataStream& s, int d) { return unserializeNodeData(s, d); });
}

NextVersionNode* NextVersionTreeV01Serialization::unserializeNodeData(bvo::DataStream& stream, int depth)
{
    QString name;
    if (!readName(stream, name))
        return nullptr;
    qint8 type = 0;
    QByteArray hash;
    qint32 flags = 0;
    qint32 size = 0;
    qint16 targetOs = 0;
    qint16 component = -1;
    stream >> type >> hash >> flags >> size >> targetOs >> component;
    QMap<quint16, QString> pathsOnDisk;
    if (m_withPathsOnDisk)
        stream >> pathsOnDisk;
    if (!streamOk(stream))
        return nullptr;
    // The root's name is no part of any path; below it, a name is one
    // confined path level.
    if (depth > 0 && !ProjectNode::isValidName(name, depth == 1))
        return nullptr;
    if (component < 0 || component >= m_components.size())
        return nullptr;
    for (const QString& path : qAsConst(pathsOnDisk)) {
        if (!isConfinedDiskPath(path))
            return nullptr;
    }

    auto* node = new NextVersionNode(NextVersionNode::NodeType(type));
    node->setName(name);
    node->setHash(hash);
    node->setSize(quint32(size));
    node->setTargetOs(quint16(targetOs));
    node->setFlags(NextVersionNode::FileAttributes(flags));
    node->setComponent(m_components.at(component));
    for (auto it = pathsOnDisk.cbegin(); it != pathsOnDisk.cend(); ++it)
        node->setPathOnDisk(it.key(), it.value());
    return node;
}

} // namespace osmero
} // namespace bvo
