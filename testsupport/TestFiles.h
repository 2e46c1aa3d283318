#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

// Writes `content` to `path`, creating its folders; true when all of it was written.
bool writeFile(const QString& path, const QByteArray& content);
// The whole file, or an empty array when it cannot be opened.
QByteArray readFile(const QString& path);
// Every file of an installation below `root`, its system directory ".osmero"
// aside, by relative path, with its bytes.
QMap<QString, QByteArray> installedFiles(const QString& root);
// The relative paths, sorted and comma-separated, of the files that differ
// between two installations or stand in one only; empty when they match.
QString differingFiles(const QString& expectedRoot, const QString& actualRoot);
// Changes bytes all through every content pack (".ozpc") below `center`,
// keeping their sizes; false when one could not be rewritten.
bool damagePacks(const QString& center);
// Makes the folder `path` (and its parents) and gives it to `owner` (user
// and group) with `mode`; needs root for another owner.
bool makeOwnedFolder(const QString& path, uid_t owner, mode_t mode);
// `size` incompressible bytes, the same on every run for one `seed`.
QByteArray noise(int size, quint32 seed);

// The same by the bytes of a path, which need not be UTF-8 (Qt's own
// listings leave such names out): writes `content` at `path`, creating its
// folders.
bool writeFileAt(const QByteArray& path, const QByteArray& content);
// Every file and symbolic link below `root` (the system directory
// ".osmero" aside) by the bytes of its relative path, with its bytes (a
// link: "-> " and where it leads); every folder that holds none of them by
// its path and "/", with nothing.
QMap<QByteArray, QByteArray> entriesByBytes(const QByteArray& root);
// Removes `path` and everything below it, whatever the names' bytes
// (QDir::removeRecursively stops at a name it cannot list).
void removeTreeAt(const QByteArray& path);

// Makes `levels` folders named `name`, each in the one before, the first in
// `parent`, one level at a time through descriptors: their path soon passes
// what a path may name (PATH_MAX), which path-based calls refuse. Given a
// `file` name, writes a file of that name in the deepest, holding the name;
// given an `owner`, gives each folder and the file to that user and group
// (needs root).
bool makeNestedFolders(const QByteArray& parent, int levels, const QByteArray& name,
                       const QByteArray& file = QByteArray(), uid_t owner = uid_t(-1));
// The relative path of the folder `level` deep that makeNestedFolders makes.
QByteArray nestedPath(int level, const QByteArray& name);
// The content of the file `file` in the folder `levels` deep below
// `parent`, reached through descriptors, with its status when `status` is
// given; null when it is not there.
QByteArray readNestedFile(const QByteArray& parent, int levels, const QByteArray& name, const QByteArray& file,
                          struct stat* status = nullptr);
// Removes `path` and everything below it through descriptors, however deep
// (QDir::removeRecursively, and so QTemporaryDir, and nftw stop where the
// path passes PATH_MAX); true when nothing is left there.
bool removeDeepTree(const QByteArray& path);
