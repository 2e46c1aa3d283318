#include "local/UpdateUtils.h"

#include <vornik/DiskName.h>
#include <vornik/Filesystem.h>
#include <vornik/SymlinkGate.h>
#include <vornik/Logger.h>
#include <vornik/Path.h>
#include <vornik/PathGate.h>

#include <QFileInfo>
#include <QRegExp>
#include <QSet>
#include <QVector>

#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace bvo {
namespace osmero {
namespace update_utils {

namespace {

bool isAtOrBelow(const QString& path, const QString& directory)
{
    return path == directory || directory == QLatin1String("/") || path.startsWith(directory + QLatin1Char('/'));
}

// What the scan records of an entry that is no link, under `key`; `path`
// reaches it.
ProjectNodeInfoLight recordOf(const QString& key, const QByteArray& path, const Filesystem::ExploredEntry& entry)
{
    ProjectNodeInfoLight record;
    record.path = key;
    record.type = S_ISDIR(entry.status.st_mode) ? 2 : 1;
    record.size = quint64(entry.status.st_size);
    record.modificationDate = Filesystem::modificationTime(entry.status);
    if (::access(path.constData(), X_OK) == 0)
        record.flags |= _ProjectNodeBase::FileIsExecutable;
    if (entry.name.startsWith('.'))
        record.flags |= _ProjectNodeBase::FileIsHidden;
    return record;
}

// One walk of explore_project_directory.
class DirectoryScan
{
public:
    DirectoryScan(const QString& root, const QStringList& patterns) : m_root(root)
    {
        for (const QString& pattern : patterns)
            m_expressions << QRegExp(pattern, Qt::CaseSensitive, QRegExp::Wildcard);
    }

    // The entries below `directory`, recorded under the path `prefix`.
    void explore(const QString& directory, const QByteArray& prefix)
    {
        const QByteArray base = QFile::encodeName(directory) + '/';
        const QByteArray above = prefix.isEmpty() ? QByteArray() : prefix + '/';
        Filesystem::explore(
            directory,
            [&](const Filesystem::ExploredEntry& entry) {
                const QByteArray relative = entry.relativePath();
                add(above + relative, base + relative, entry);
                return true;
            },
            Filesystem::Recursive);
    }

    QHash<QString, ProjectNodeInfoLight> result;

private:
    void add(const QByteArray& relative, const QByteArray& path, const Filesystem::ExploredEntry& entry)
    {
        // A name that is no text is kept under its escaped text, which no
        // path of a tree takes.
        const QString key = bvo::DiskName::text(relative);
        for (const QRegExp& e : qAsConst(m_expressions)) {
            if (e.exactMatch(key))
                return;
        }
        if (!S_ISLNK(entry.status.st_mode)) {
            result.insert(key, recordOf(key, path, entry));
            return;
        }
        // Where a link leads is checked by its path as text.
        if (!bvo::DiskName::isText(path))
            return;
        const QString link = QFile::decodeName(path);
        const QFileInfo info(link);
        const QString target = bvo::SymlinkGate::resolve(link);
        if (target.isEmpty() || !info.exists()
            || !bvo::SymlinkGate::check(link, {m_root}, bvo::SymlinkGate::FollowLast).isEmpty())
            return;
        result.insert(key, ProjectNodeInfoLight::fromFileInfo(key, info));
        if (!info.isDir())
            return;
        // A directory entered a second time on the way down goes round in
        // circles: one that holds the link, or one already entered through
        // another link.
        if (isAtOrBelow(bvo::SymlinkGate::resolve(info.absolutePath()), target) || m_entered.contains(target))
            return;
        m_entered.append(target);
        explore(link, relative);
        m_entered.removeLast();
    }

    const QString m_root;
    QVector<QRegExp> m_expressions;
    QStringList m_entered; // directories entered through links, on the way down
};

} // namespace

QHash<QString, ProjectNodeInfoLight> explore_project_directory(const QDir& directory, const QStringList& patterns)
{
    DirectoryScan scan(directory.absolutePath(), patterns);
    scan.explore(directory.absolutePath(), QByteArray());
    return scan.result;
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
        // A file there was replaced by the folder that now holds this one.
        if (next && next->isFile()) {
            node->deleteChild(next);
            next = nullptr;
        }
        if (!next) {
            next = ProjectNode::createDirectory(names.at(i));
            node->addChild(next);
        }
        node = next;
    }
    ProjectNode* leaf = node->child(names.last());
    // A folder there was replaced by this file, and its nodes with it.
    if (leaf && !leaf->isFile() && info.type != 2) {
        node->deleteChild(leaf);
        leaf = nullptr;
    }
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

namespace {

ProjectNode* copyOfFile(const ProjectNode& file)
{
    auto* copy = new ProjectNode;
    copy->setName(file.name());
    copy->setSize(file.size());
    copy->setHash(file.hash());
    copy->setVersion(file.version());
    copy->setModificationDate(file.modificationDate());
    copy->setComponentName(file.componentName());
    copy->setFlags(file.flags());
    // Given only where the file lies elsewhere than its tree path says.
    const QString given = file.pathOnDisk(QString());
    if (!given.isEmpty() && given != file.path())
        copy->setPathOnDisk(given);
    return copy;
}

// Node by node, without a path: a directory stays one, and one left out is
// made again only to hold what is copied below it.
void copyChildren(const ProjectNode& from, ProjectNode& to, const QSet<const ProjectNode*>& left)
{
    for (const ProjectNode* node = from.firstChild(); node; node = node->nextSibling()) {
        const bool leftOut = left.contains(node);
        if (node->isFile()) {
            if (!leftOut)
                to.addChild(copyOfFile(*node));
            continue;
        }
        std::unique_ptr<ProjectNode> directory(ProjectNode::createDirectory(node->name()));
        copyChildren(*node, *directory, left);
        if (!leftOut || directory->firstChild())
            to.addChild(directory.release());
    }
}

} // namespace

ProjectTree copy_tree(const ProjectTree& tree, const QStringList& excluded)
{
    if (tree.isNull())
        return ProjectTree();
    QSet<const ProjectNode*> left;
    for (const QString& path : excluded) {
        if (const ProjectNode* node = tree.find(path))
            left.insert(node);
    }
    left.remove(tree.root());
    ProjectTree copy(ProjectNode::createDirectory(tree.root()->name()));
    copyChildren(*tree.root(), *copy.root(), left);
    return copy;
}

bool date_approximately_equals(const QDateTime& a, const QDateTime& b)
{
    return std::llabs(a.msecsTo(b)) <= 1499;
}

bool size_matches(quint64 size, const ProjectNode& node)
{
    if (node.flags().testFlag(_ProjectNodeBase::FileIsExtra))
        size &= 0xFFFFFFFFu;
    return size == node.size();
}

QString project_file_path(const QDir& projectDirectory, const QString& path, QString* reason)
{
    const QString base = project_file_root(projectDirectory, path);
    const QString below = path.startsWith(QLatin1String("../")) ? path.mid(3) : path;
    bvo::PathGate::Rule rule = bvo::PathGate::Accepted;
    const QString joined = bvo::PathGate::join(base, below, &rule);
    if (joined.isEmpty() && reason)
        *reason = bvo::PathGate::ruleText(rule);
    return joined;
}

QString project_file_root(const QDir& projectDirectory, const QString& path)
{
    const QString base = projectDirectory.absolutePath();
    return path.startsWith(QLatin1String("../")) ? QFileInfo(base).absolutePath() : base;
}

bool has_attributes(mode_t mode, _ProjectNodeBase::FileAttributes flags)
{
    return bvo::Filesystem::executableMode(mode, flags.testFlag(_ProjectNodeBase::FileIsExecutable)) == (mode & 07777);
}

} // namespace update_utils
} // namespace osmero
} // namespace bvo
