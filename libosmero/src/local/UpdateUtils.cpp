/*
 * Holds the steps an update shares for comparing the project's tree with its disk. deep_folders()
 * reads from the tree which folders lie beyond the scan's depth limit, and
 * explore_project_directory() passes such a set on to the scan. update_tree() writes one record
 * into a tree in place, while copy_tree() builds a separate tree without the excluded nodes. The
 * remaining functions compare dates, sizes and modes, and turn a tree path into a path on disk.
 */
#include "local/UpdateUtils.h"

#include "local/DirectoryScan.h"

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>
#include <vornik/Path.h>
#include <vornik/PathGate.h>

#include <QFileInfo>
#include <QSet>

#include <cstdlib>
#include <memory>

#include <sys/stat.h>

namespace bvo {
namespace osmero {
namespace update_utils {

QHash<QString, ProjectNodeInfoLight> explore_project_directory(const bvo::ConfinedDirectory& directory,
                                                                const QStringList& patterns,
                                                                const QSet<QString>& deepFolders)
{
    return DirectoryScan(patterns, deepFolders).run(directory);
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
    // Children of the root have depth 1, so a node's depth is the number of names in its path.
    int depth = 1;
    while (node) {
        if (!node->isFile() && depth > ScannedFolderDepth)
            folders.insert(node->path());
        // A file that lies elsewhere than its tree path says: the folders
        // of where it lies.
        QString folder = node->isFile() ? node->pathOnDisk(QString()).section(QLatin1Char('/'), 0, -2) : QString();
        // A folder path with 256 slashes has 257 names, one more than the scan goes down, and is
        // inserted; one with 255 ends the climb. A folder already in the set ends it too, since
        // its own deep parents went in before or with it.
        while (folder.count(QLatin1Char('/')) >= ScannedFolderDepth && !folders.contains(folder)) {
            folders.insert(folder);
            folder = folder.section(QLatin1Char('/'), 0, -2);
        }
        if (node->firstChild()) {
            node = node->firstChild();
            ++depth;
            continue;
        }
        // Climbs until a node has a next sibling, keeping the depth in step. Reaching the root
        // ends the walk.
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
    // Checked before the first node is touched, so a refused path leaves no half-made directories
    // behind.
    if (!ProjectNode::isConfinedPath(info.path)) {
        BV_LOG(4, QStringLiteral("update_tree() Refusing node path %1").arg(info.path));
        return;
    }
    ProjectNode* node = tree.root();
    // Walks all names but the last. For "a/b/c.txt" with a file at "a/b", that file's node is
    // deleted, a directory "b" takes its place, and "c.txt" is left for the leaf step below.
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
    // A directory record (type 2) that meets an existing folder keeps it with its children; just
    // the fields set below change.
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
    // The children of a left-out directory are visited as well, so each node to leave out must be
    // in the set itself.
    for (const ProjectNode* node = from.firstChild(); node; node = node->nextSibling()) {
        const bool leftOut = left.contains(node);
        if (node->isFile()) {
            if (!leftOut)
                to.addChild(copyOfFile(*node));
            continue;
        }
        // Filled before it is attached, because only then is it known whether a left-out directory
        // is still needed. Leaving out "a" alone keeps "a" for its "a/b.txt"; leaving out both
        // drops both, and the pointer frees the unused directory.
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
    // Each path is looked up once, so the copy can compare node pointers. A path without a node in
    // the tree is ignored.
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
    // Times 1499 ms apart match in either order, 1500 ms do not. msecsTo() gives 0 when a time is
    // invalid, so such a pair matches too.
    return std::llabs(a.msecsTo(b)) <= 1499;
}

bool size_matches(quint64 size, const ProjectNode& node)
{
    // An extra file of 4294967301 bytes (4 GiB and 5) is compared as 5. For other nodes the full
    // size counts, so a file that large does not match a recorded 5.
    if (node.flags().testFlag(_ProjectNodeBase::FileIsExtra))
        size &= 0xFFFFFFFFu;
    return size == node.size();
}

QString project_file_path(const QDir& projectDirectory, const QString& path, QString* reason)
{
    // The base and the rest of the path must lose the same "../": for the project "/games/a",
    // "../b/c" gives base "/games" and rest "b/c", joined as "/games/b/c".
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
    // The mode has the attributes when applying the executable flag would leave its permission
    // bits unchanged. The mask 07777 drops the file type bits that a mode from stat() carries.
    return bvo::Filesystem::executableMode(mode, flags.testFlag(_ProjectNodeBase::FileIsExecutable)) == (mode & 07777);
}

} // namespace update_utils
} // namespace osmero
} // namespace bvo
