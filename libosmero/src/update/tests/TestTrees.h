/*
 * Turns short lists of File descriptions into trees in memory, one shaped like an installed
 * project and one like the next version. Nothing is written to disk, so sizes and hashes are
 * whatever the test states.
 */
#pragma once

#include "local/UpdateUtils.h"

#include <bvo/osmero/NextVersionNode.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/ProjectTree.h>

#include <QCryptographicHash>
#include <QList>
#include <QStringList>

// Small installed and target trees for update tests.
namespace testtrees {

using namespace bvo::osmero;

struct File
{
    QString path;
    QByteArray hash;
    int flags = 0;
    QByteArray component = "main";
    quint16 os = Project::Linux;
    quint32 size = 10;
};

inline QByteArray md5(const QByteArray& content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Md5);
}

// Each file gets version 1, and `os` is not read: it matters to the target tree alone.
inline ProjectTree installedTree(const QList<File>& files)
{
    ProjectTree tree(ProjectNode::createDirectory(QString()));
    for (const File& file : files) {
        ProjectNodeInfo info;
        info.path = file.path;
        info.hash = file.hash;
        info.size = file.size;
        info.flags = _ProjectNodeBase::FileAttributes(file.flags);
        info.component = file.component;
        info.version = bvo::VersionNumber(QStringLiteral("1"));
        update_utils::update_tree(info, tree);
    }
    return tree;
}

inline NextVersionTree targetTree(const QList<File>& files)
{
    NextVersionTree tree(new NextVersionNode(NextVersionNode::Directory));
    for (const File& file : files) {
        NextVersionNode* parent = tree.root();
        const QStringList names = file.path.split('/');
        // Goes through the folder names and leaves out the last one, the file's. For "a/b/c.txt"
        // it visits "a" and "b"; a second file "a/d.txt" then finds "a" again instead of adding a
        // twin.
        for (int i = 0; i < names.size() - 1; ++i) {
            NextVersionNode* next = parent->child(names.at(i));
            if (!next) {
                next = new NextVersionNode(NextVersionNode::Directory);
                next->setName(names.at(i));
                // All 16 bits set, so a folder shared by files of different systems is not tied to
                // the first one's.
                next->setTargetOs(0xFFFF);
                parent->addChild(next);
            }
            parent = next;
        }
        auto* node = new NextVersionNode(NextVersionNode::File);
        node->setName(names.last());
        node->setHash(file.hash);
        node->setSize(file.size);
        node->setFlags(_ProjectNodeBase::FileAttributes(file.flags));
        node->setComponent(file.component);
        node->setTargetOs(file.os);
        parent->addChild(node);
    }
    return tree;
}

} // namespace testtrees
