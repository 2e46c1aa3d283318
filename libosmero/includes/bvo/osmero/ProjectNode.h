#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ProjectNodeInfo.h>
#include <bvo/osmero/TreeNode.h>
#include <bvo/osmero/_ProjectNodeBase.h>
#include <vornik/VersionNumber.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace bvo {
namespace osmero {

// One installed file or directory of a project.
class OSMERO_EXPORT ProjectNode : public _ProjectNodeBase, public bvo::TreeNode<ProjectNode>
{
public:
    ProjectNode() = default; // a file node
    ~ProjectNode() override = default;

    // A new directory node; the caller owns it until it is added to a tree.
    static ProjectNode* createDirectory(const QString& name);

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

    bool isFile() const { return m_isFile; }
    void setIsFile(bool isFile) { m_isFile = isFile; }

    // The explicit path on disk, or the tree path when none was set.
    QString pathOnDisk() const;
    // The same for a caller that has the node's tree path at hand.
    QString pathOnDisk(const QString& treePath) const { return m_pathOnDisk.isEmpty() ? treePath : m_pathOnDisk; }
    void setPathOnDisk(const QString& path) { m_pathOnDisk = path; }

    bvo::VersionNumber version() const { return m_version; }
    void setVersion(const bvo::VersionNumber& version) { m_version = version; }

    QByteArray componentName() const { return m_componentName; }
    void setComponentName(const QByteArray& name) { m_componentName = name; }

    QByteArray hash() const { return m_hash; }
    void setHash(const QByteArray& hash) { m_hash = hash; }

    quint32 size() const { return m_size; }
    void setSize(quint32 size) { m_size = size; }

    QDateTime modificationDate() const { return m_modificationDate; }
    void setModificationDate(const QDateTime& date) { m_modificationDate = date; }

    FileAttributes flags() const { return m_flags; }
    void setFlags(FileAttributes flags) { m_flags = flags; }

    ProjectNodeInfo toInfo() const;

    // Names come from files and scripts. A name is one name the path gate
    // accepts, without "|" (the node journal's separator); directly below
    // the root ".." is valid too: it holds the files a project keeps beside
    // its directory.
    static bool isValidName(const QString& name, bool directlyBelowRoot);
    // True for the root's empty path and for a tree path whose names are all
    // valid, so that the path stays inside the project (or its designed ".."
    // node).
    static bool isConfinedPath(const QString& path);

private:
    QString m_name;
    bool m_isFile = true;
    QString m_pathOnDisk;
    bvo::VersionNumber m_version;
    QByteArray m_componentName;
    QByteArray m_hash;
    quint32 m_size = 0;
    QDateTime m_modificationDate;
    FileAttributes m_flags;
};

} // namespace osmero
} // namespace bvo
