#include "local/UpdateUtils.h"

#include <vornik/DiskName.h>
#include <vornik/EscapedText.h>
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

// One scan of explore_project_directory: the directory's walk, then the
// walk of each directory a link inside leads to, one after another, so that
// no walk waits on another's, however many links lead on.
class DirectoryScan
{
public:
    DirectoryScan(const QString& root, const QStringList& patterns, const QSet<QString>& deepFolders)
        : m_root(root), m_deepFolders(deepFolders)
    {
        for (const QString& pattern : patterns)
            m_expressions << QRegExp(pattern, Qt::CaseSensitive, QRegExp::Wildcard);
    }

    void run()
    {
        m_pending.append({m_root, QByteArray(), 0, QStringList()});
        while (!m_pending.isEmpty())
            explore(m_pending.takeLast());
    }

    QHash<QString, ProjectNodeInfoLight> result;

private:
    // A directory to walk, its entries recorded under `prefix`, itself
    // `depth` levels below the root, reached through links to `entered`.
    struct Walk
    {
        QString directory;
        QByteArray prefix;
        int depth;
        QStringList entered; // directories entered through links, on the way down
    };

    void explore(const Walk& walk)
    {
        const QByteArray base = QFile::encodeName(walk.directory) + '/';
        const QByteArray above = walk.prefix.isEmpty() ? QByteArray() : walk.prefix + '/';
        // Whether the folder just reported was left out, so not entered.
        bool leftOut = false;
        Filesystem::explore(
            walk.directory,
            [&](const Filesystem::ExploredEntry& entry) {
                const QByteArray below = entry.relativePath();
                const QByteArray relative = above + below;
                leftOut = S_ISDIR(entry.status.st_mode) && isTooDeep(relative, walk.depth + entry.depth);
                if (leftOut)
                    leaveOut(base + below);
                else
                    add(walk, relative, base + below, entry);
                return true;
            },
            Filesystem::Recursive, [&](const Filesystem::ExploredEntry&) { return !leftOut; });
    }

    // A folder `depth` levels below the root, deeper than a scan goes, that
    // the tree does not hold.
    bool isTooDeep(const QByteArray& relative, int depth) const
    {
        return depth > ScannedFolderDepth && !m_deepFolders.contains(bvo::DiskName::text(relative));
    }

    void leaveOut(const QByteArray& path) const
    {
        BV_LOG(4, QStringLiteral("Leaving out the folder %1: it lies more than %2 folders deep in %3, where the "
                                 "game has nothing")
                      .arg(bvo::EscapedText::of(bvo::DiskName::text(path)))
                      .arg(ScannedFolderDepth)
                      .arg(bvo::EscapedText::of(m_root)));
    }

    void add(const Walk& walk, const QByteArray& relative, const QByteArray& path, const Filesystem::ExploredEntry& entry)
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
        // A link to a folder stands for a folder as deep as the link.
        const int depth = walk.depth + entry.depth;
        if (info.isDir() && isTooDeep(relative, depth)) {
            leaveOut(path);
            return;
        }
        result.insert(key, ProjectNodeInfoLight::fromFileInfo(key, info));
        if (!info.isDir())
            return;
        // A directory entered a second time on the way down goes round in
        // circles: one that holds the link, or one already entered through
        // another link.
        if (isAtOrBelow(bvo::SymlinkGate::resolve(info.absolutePath()), target) || walk.entered.contains(target))
            return;
        m_pending.append({link, relative, depth, walk.entered + QStringList{target}});
    }

    const QString m_root;
    const QSet<QString> m_deepFolders;
    QVector<QRegExp> m_expressions;
    QVector<Walk> m_pending;
};

} // namespace

QHash<QString, ProjectNodeInfoLight> explore_project_directory(const QDir& directory, const QStringList& patterns,
                                                                const QSet<QString>& deepFolders)
{
    DirectoryScan scan(directory.absolutePath(), patterns, deepFolders);
    scan.run();
    return scan.result;
}

QSet<QString> deep_folders(const ProjectTree& tree)
{
    QSet<QString> folders;
    if (tree.isNull())
        return folders;
    // Depth first, the depth counted on the way: paths are built for the
    // deep folders alone, which few trees have.
    const ProjectNode* root = tree.root();
    const ProjectNode* node = root->firstChild();
    int depth = 1;
    while (node) {
        if (!node->isFile() && depth > ScannedFolderDepth)
            folders.insert(node->path());
        // A file that lies elsewhere than its tree path says: the folders
        // of where it lies.
        QString folder = node->isFile() ? node->pathOnDisk(QString()).section(QLatin1Char('/'), 0, -2) : QString();
        while (folder.count(QLatin1Char('/')) >= ScannedFolderDepth && !folders.contains(folder)) {
            folders.insert(folder);
            folder = folder.section(QLatin1Char('/'), 0, -2);
        }
        if (node->firstChild()) {
            node = node->firstChild();
            ++depth;
            continue;
        }
        while (node != root && !node->nextSibling()) {
            node = node->parentNode();
            --depth;
        }
        node = node == root ? nullptr : node->nextSibling();
    }
    return folders;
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
