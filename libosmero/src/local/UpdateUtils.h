#pragma once

#include <bvo/osmero/ProjectNodeInfo.h>
#include <bvo/osmero/ProjectNodeInfoLight.h>
#include <bvo/osmero/ProjectTree.h>
#include <bvo/osmero/_ProjectNodeBase.h>

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace bvo {

class ConfinedDirectory;

namespace osmero {
namespace update_utils {

// Every file and directory below `directory` (hidden ones included), read
// from the folder it opened, keyed by its relative path in tree-path form;
// entries whose relative path matches one of `patterns` (wildcards,
// case-sensitive, "*" crossing "/") are left out. A symbolic link whose
// target stays below `directory` is what its target is (a directory link is
// entered, unless that would go round in circles); any other link is left
// out, as is everything below it: the update operations never act through
// it either. A folder more than ScannedFolderDepth levels below `directory`
// (a path of more names) is left out with all it holds, and logged, unless
// `deepFolders` (tree paths, see deep_folders()) holds its path: a player's
// folders may nest without end.
QHash<QString, ProjectNodeInfoLight> explore_project_directory(const bvo::ConfinedDirectory& directory,
                                                                const QStringList& patterns,
                                                                const QSet<QString>& deepFolders = QSet<QString>());
// How many levels of folders a scan of the disk goes down by itself.
constexpr int ScannedFolderDepth = 256;
// The folders of `tree`, by their paths on disk, that lie deeper than a scan
// goes by itself: the scan of the project's disk enters them.
QSet<QString> deep_folders(const ProjectTree& tree);

// Inserts or refreshes the node of `info.path`, creating the missing
// directories on the way; a node of the other kind on the way (a file) or
// at the path (a folder, with what it holds) is replaced. A path that would
// leave the project changes nothing and is logged.
void update_tree(const ProjectNodeInfo& info, ProjectTree& tree);

// A tree of its own with every node of `tree` but those whose tree path is
// listed; the children of a listed directory are still copied.
ProjectTree copy_tree(const ProjectTree& tree, const QStringList& excluded);

// True when the two times are less than 1500 ms apart: file systems keep
// modification times at different precisions.
bool date_approximately_equals(const QDateTime& a, const QDateTime& b);
// Whether a file of `size` bytes on disk may be `node`'s by its size: it
// holds the node's size, all of it (no center publishes a file of 4 GiB or
// more). An extra file, which may be that large, is recorded by the low 32
// bits of its size and matches by them.
bool size_matches(quint64 size, const ProjectNode& node);

// Where a project file lies: `path` (a tree path or a path on disk, from
// the update center) joined below the project directory through the path
// gate; below the top-level ".." it lies beside the project directory.
// Empty, with *reason saying why, when the path would lead elsewhere.
QString project_file_path(const QDir& projectDirectory, const QString& path, QString* reason = nullptr);
// The directory a project file must stay in on disk: the project
// directory, or its parent for a path below the top-level "..".
QString project_file_root(const QDir& projectDirectory, const QString& path);

// Whether a file of this mode already has the attributes `flags` give it.
bool has_attributes(mode_t mode, _ProjectNodeBase::FileAttributes flags);

} // namespace update_utils
} // namespace osmero
} // namespace bvo
