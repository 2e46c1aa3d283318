#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/Tree.h>
#include <bvo/osmero/TreeNode.h>
#include <bvo/osmero/_ProjectNodeBase.h>
#include <vornik/VersionNumber.h>

#include <QByteArray>
#include <QMap>
#include <QString>

namespace bvo {
namespace bitflags {

// True when the two masks share a bit.
template <class Mask, class Flag>
bool isSet(const Mask& mask, const Flag& flag)
{
    return (mask & Mask(flag)) != 0;
}

} // namespace bitflags

namespace osmero {

// One file or directory of a published version's tree.
class OSMERO_EXPORT NextVersionNode : public _ProjectNodeBase, public bvo::TreeNode<NextVersionNode>
{
public:
    // Only the value 1 (a file) is told apart; any other is a directory.
    // Held as int: a tree file may carry any 8-bit value.
    enum NodeType : int { Directory = 0, File = 1 };

    explicit NextVersionNode(NodeType type);
    ~NextVersionNode() override;

    NodeType nodeType() const { return m_nodeType; }
    bool isFile() const { return m_nodeType == File; }

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

    void setVersion(const bvo::VersionNumber& version) { m_version = version; }

    QByteArray component() const { return m_component; }
    void setComponent(const QByteArray& component) { m_component = component; }

    QByteArray hash() const { return m_hash; }
    void setHash(const QByteArray& hash) { m_hash = hash; }

    quint32 size() const { return m_size; }
    void setSize(quint32 size) { m_size = size; }

    // Mask of OperatingSystem bits (Windows 1, Linux 2, MacOsX 4).
    quint16 targetOs() const { return m_targetOs; }
    void setTargetOs(quint16 os) { m_targetOs = os; }

    FileAttributes flags() const { return m_flags; }
    void setFlags(FileAttributes flags) { m_flags = flags; }

    // The path of the first entry, by ascending mask, that shares a bit
    // with `os`; the tree path when none does.
    QString pathOnDisk(quint16 os) const;
    void setPathOnDisk(quint16 os, const QString& path) { m_pathOnDisk.insert(os, path); }
    QMap<quint16, QString> pathsOnDisk() const { return m_pathOnDisk; }

private:
    NodeType m_nodeType;
    QString m_name;
    bvo::VersionNumber m_version;
    QByteArray m_component;
    QByteArray m_hash;
    quint32 m_size = 0;
    quint16 m_targetOs = 0;
    FileAttributes m_flags;
    QMap<quint16, QString> m_pathOnDisk;
};

using NextVersionTree = bvo::Tree<NextVersionNode>;

} // namespace osmero
} // namespace bvo
