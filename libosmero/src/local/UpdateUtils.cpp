#include "local/UpdateUtils.h"

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>
#include <vornik/Path.h>
#include <vornik/PathGate.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QRegExp>
#include <QSet>
#include <QVector>

#include <cstdlib>

namespace bvo {
namespace osmero {
namespace update_utils {

QHash<QString, ProjectNodeInfoLight> explore_project_directory(const QDir& directory, const QStringList& patterns)
{
    QVector<QRegExp> expressions;
    for (const QString& pattern : patterns)
        expressions << QRegExp(pattern, Qt::CaseSensitive, QRegExp::Wildcard);

    QHash<QString, ProjectNodeInfoLight> result;
    const QString root = directory.absolutePath();
    const QDir rootDir(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = rootDir.relativeFilePath(info.absoluteFilePath());
        bool excluded = false;
        for (const QRegExp& e : expressions) {
            if (e.exactMatch(relative)) {
                excluded = true;
                break;
            }
        }
        if (excluded)
            continue;
        result.insert(relative, ProjectNodeInfoLight::fromFileInfo(relative, info));
    }
    return result;
}

void update_tree(const ProjectNodeInfo& info, ProjectTree& tree)
{
    const QStringList names = bvo::bv_path_to_nodes_list(info.path);
    if (tree.isNull()) {
        BV_LOG(5, QStringLiteral("update_tree() Root is Null"));
        return;
    }
    if (names.isEmpty())
        return;
    if (!ProjectNode::isConfinedPath(info.path)) {
        BV_LOG(4, QStringLiteral("update_tree() Refusing node path %1").arg(info.path));
        return;
    }
    ProjectNode* node = tree.root();
    for (int i = 0; i < names.size() - 1; ++i) {
        ProjectNode* next = node->child(names.at(i));
        if (!next) {
            next = ProjectNode::createDirectory(names.at(i));
            node->addChild(next);
        }
        node = next;
    }
    ProjectNode* leaf = node->child(names.last());
    if (!leaf) {
        leaf = new ProjectNode;
        leaf->setName(names.last());
        node->addChild(leaf);
    }
    leaf->setSize(info.size);
    leaf->setHash(info.hash);
    leaf->setVersion(info.version);
    leaf->setModificationDate(info.modificationDate);
    leaf->setComponentName(info.component);
    leaf->setFlags(info.flags);
}

ProjectTree copy_tree(const ProjectTree& tree, const QStringList& excluded)
{
    if (tree.isNull())
        return ProjectTree();
    ProjectTree copy(ProjectNode::createDirectory(tree.root()->name()));
    const QSet<QString> left(excluded.cbegin(), excluded.cend());
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        const QString path = it->path();
        if (it->isRoot() || left.contains(path))
            continue;
        if (!it->isFile()) {
            // A directory stays one, also when nothing below it is copied.
            ProjectNode* node = copy.root();
            for (const QString& name : bvo::bv_path_to_nodes_list(path)) {
                ProjectNode* next = node->child(name);
                if (!next) {
                    next = ProjectNode::createDirectory(name);
                    node->addChild(next);
                }
                node = next;
            }
            continue;
        }
        update_tree(it->toInfo(), copy);
        ProjectNode* node = copy.find(path);
        if (node)
            node->setPathOnDisk(it->pathOnDisk() == path ? QString() : it->pathOnDisk());
    }
    return copy;
}

bool date_approximately_equals(const QDateTime& a, const QDateTime& b)
{
    return std::llabs(a.msecsTo(b)) <= 1499;
}

QString project_file_path(const QDir& projectDirectory, const QString& path, QString* reason)
{
    QString base = projectDirectory.absolutePath();
    QString below = path;
    if (path.startsWith(QLatin1String("../"))) {
        base = QFileInfo(base).absolutePath();
        below = path.mid(3);
    }
    bvo::PathGate::Rule rule = bvo::PathGate::Accepted;
    const QString joined = bvo::PathGate::join(base, below, &rule);
    if (joined.isEmpty() && reason)
        *reason = bvo::PathGate::ruleText(rule);
    return joined;
}

void set_attributes(const QString& path, _ProjectNodeBase::FileAttributes flags)
{
    bvo::Filesystem::setHidden(path, flags.testFlag(_ProjectNodeBase::FileIsHidden));
    bvo::Filesystem::setExecutable(path, flags.testFlag(_ProjectNodeBase::FileIsExecutable));
}

} // namespace update_utils
} // namespace osmero
} // namespace bvo
