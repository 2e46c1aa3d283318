#pragma once

// A loaded project with an update process around it, for tests that run
// one update operation at a time on the test's thread. A test that uses it
// includes "moc_OperationFixture.cpp" once.

#include "EngineRun.h"
#include "local/UpdateUtils.h"
#include "update/InternalUpdateApi.h"
#include "update/ModificationPlan.h"
#include "update/RessourcesManager.h"
#include "update/UpdateProcess.h"

#include <LinkedDirectory.h>
#include <TestFiles.h>
#include <bvo/osmero/ElevatedOperationsManager.h>
#include <bvo/osmero/ElevatedOperationsManagerProvider.h>
#include <bvo/osmero/NextVersionNode.h>
#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/ProcessOsmeroServiceProvider.h>
#include <bvo/osmero/Project.h>
#include <vornik/Filesystem.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace bvo {
namespace osmero {

// The host's side of elevation: hands the root the fixture's manager.
class FixtureElevationProvider : public QObject, public ElevatedOperationsManagerProvider
{
    Q_OBJECT

public:
    ElevatedOperationsManager* manager = nullptr; // not owned
    Q_INVOKABLE void elevatedOperationsManager(bvo::osmero::ElevatedOperationsManager*& m) { m = manager; }
};

class OperationFixture
{
public:
    // `asRoot`: the installation belongs to root, so privileged steps go
    // through the real osmero-service.
    explicit OperationFixture(bool asRoot = false)
        : m_oldTmp(qgetenv("TMPDIR"))
    {
        // The project's per-user cache lies below the temporary directory.
        qputenv("TMPDIR", QFile::encodeName(m_dir.filePath("tmp")));
        QDir().mkpath(m_dir.filePath("tmp"));
        if (asRoot) {
            qputenv("BV_INSTALL_AS_ROOT", "1");
            m_serviceProvider.reset(new ProcessOsmeroServiceProvider);
            m_manager.reset(new ElevatedOperationsManager);
            m_manager->setProvider(m_serviceProvider.get());
            m_provider.manager = m_manager.get();
            root.setElevatedOperationsManagerProvider(&m_provider);
        }
        loaded = root.loadProject(QStringLiteral("game"), QDir(projectPath()));
        if (loaded)
            process.reset(new UpdateProcess(run.api(), root.project(), &root));
    }

    ~OperationFixture()
    {
        process.reset();
        qunsetenv("BV_INSTALL_AS_ROOT");
        qputenv("TMPDIR", m_oldTmp);
    }

    // Rows of a file beside the project ("../beside.txt"), through the
    // service: named by the trees the update took (see takeTrees), it may
    // change it; named by none, it refuses it like any path outside.
    enum BesideRow { BesideNamed = -1, BesideUnnamed = -2 };

    // The table of a test through LinkedDirectory's paths: the columns
    // "asRoot" and "row", each row plain and through the service, and the
    // rows of a file beside the project.
    static void addLinkedRows()
    {
        QTest::addColumn<bool>("asRoot");
        QTest::addColumn<int>("row");
        const QVector<LinkedDirectory::Row> rows = LinkedDirectory::rows();
        for (const bool asRoot : {false, true}) {
            for (int i = 0; i < rows.size(); ++i)
                QTest::addRow("%s%s", rows.at(i).what, asRoot ? " (service)" : "") << asRoot << i;
        }
        QTest::newRow("beside the project, named by the trees (service)") << true << int(BesideNamed);
        QTest::newRow("beside the project, named by no tree (service)") << true << int(BesideUnnamed);
    }
    // The row's paths.
    static LinkedDirectory::Row linkedRow(int row)
    {
        return row < 0 ? LinkedDirectory::Row{"", QStringLiteral("../beside.txt"), QString(), false, false}
                       : LinkedDirectory::rows().at(row);
    }
    // What the root does when it starts an update: the entries beside the
    // project that the center's trees name (the target tree of targetFile,
    // and the installed version's, which the project tree stands for here)
    // become the service's too.
    void takeTrees()
    {
        QSet<QString> paths = ModificationPlan::besidePaths(m_target, quint16(project()->installedOs()));
        const ProjectTree& installed = project()->tree();
        for (auto it = installed.begin(); it != installed.end(); ++it)
            paths.insert(it->pathOnDisk());
        root.setEntriesBesideProject(ModificationPlan::besideEntries(paths));
    }
    // The start of the service's refusal of `file` (absolute).
    QString serviceRefusal(const QString& file) const
    {
        return QStringLiteral("\"%1\" lies outside \"%2\"").arg(file, projectPath());
    }

    ElevatedOperationsManager* manager() const { return m_manager.get(); }
    InternalUpdateApi* api() const { return process->internalApi(); }
    QSharedPointer<Project> project() const { return root.project(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    QString projectPath(const QString& relative = QString()) const
    {
        return relative.isEmpty() ? m_dir.filePath(QStringLiteral("game"))
                                  : m_dir.filePath(QStringLiteral("game/") + relative);
    }

    static QByteArray md5(const QByteArray& content)
    {
        return QCryptographicHash::hash(content, QCryptographicHash::Md5);
    }

    // Puts `content` into a persistent cache of the run under `path`.
    FileSignature cache(const QString& path, const QByteArray& content)
    {
        if (!m_cacheId)
            m_cacheId = process->resources()->createCache(bvo::VersionNumber("2"));
        const FileSignature signature(path, md5(content));
        writeFile(process->resources()->filePath(m_cacheId, path), content);
        process->resources()->update(signature, m_cacheId);
        return signature;
    }

    // A file of the target tree, installed at `onDisk` when given.
    NextVersionNode* targetFile(const QString& path, const QByteArray& content,
                                _ProjectNodeBase::FileAttributes flags = {}, const QString& onDisk = QString())
    {
        if (m_target.isNull())
            m_target = NextVersionTree(new NextVersionNode(NextVersionNode::Directory));
        NextVersionNode* parent = m_target.root();
        const QStringList names = path.split(QLatin1Char('/'));
        for (int i = 0; i < names.size() - 1; ++i) {
            NextVersionNode* next = parent->child(names.at(i));
            if (!next) {
                next = new NextVersionNode(NextVersionNode::Directory);
                next->setName(names.at(i));
                parent->addChild(next);
            }
            parent = next;
        }
        auto* node = new NextVersionNode(NextVersionNode::File);
        node->setName(names.last());
        node->setHash(md5(content));
        node->setSize(quint32(content.size()));
        node->setComponent("base");
        node->setFlags(flags);
        node->setTargetOs(quint16(project()->installedOs()));
        if (!onDisk.isEmpty())
            node->setPathOnDisk(quint16(project()->installedOs()), onDisk);
        parent->addChild(node);
        return node;
    }

    // A file recorded in the project tree at `path` (below LinkedDirectory's
    // links), written on disk only when `write` says that leaves the outside
    // alone, and never through a link at its place.
    ProjectNode* recordedFile(const QString& path, bool write, const QByteArray& content)
    {
        if (write && !QFileInfo(projectPath(path)).isSymLink())
            writeFile(projectPath(path), content);
        ProjectNodeInfo info;
        info.path = path;
        info.type = 1;
        update_utils::update_tree(info, project()->tree());
        return project()->tree().find(path);
    }

    // An installed file: on disk and in the project tree.
    ProjectNode* installedFile(const QString& path, const QByteArray& content,
                               _ProjectNodeBase::FileAttributes flags = {})
    {
        writeFile(projectPath(path), content);
        ProjectNodeInfo info;
        info.path = path;
        info.type = 1;
        info.size = quint32(content.size());
        info.hash = md5(content);
        info.flags = flags;
        info.version = bvo::VersionNumber("1");
        info.component = "base";
        info.modificationDate = QFileInfo(projectPath(path)).lastModified();
        update_utils::update_tree(info, project()->tree());
        return project()->tree().find(path);
    }

    QTemporaryDir m_dir;
    QByteArray m_oldTmp;
    std::unique_ptr<ProcessOsmeroServiceProvider> m_serviceProvider;
    std::unique_ptr<ElevatedOperationsManager> m_manager;
    FixtureElevationProvider m_provider;
    Osmero root;
    EngineRun run{&root, false};
    bool loaded = false;
    std::unique_ptr<UpdateProcess> process;
    NextVersionTree m_target;
    unsigned short m_cacheId = 0;
};

} // namespace osmero
} // namespace bvo
