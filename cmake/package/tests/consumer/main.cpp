// Uses what a host or plug-in uses of the engine: the root, the project it
// loads with its tree, the remote types, the elevation provider and the
// Vexa archive plug-in. Prints what failed and exits with 1.

#include <bvo/osmero/ElevatedOperationsManagerProvider.h>
#include <bvo/osmero/NextVersionNode.h>
#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/RemoteProject.h>
#include <bvo/osmero/Repository.h>
#include <bvo/osmero/UpdateCenter.h>
#include <vornik/IArchivePlugin.h>
#include <vornik/VersionNumber.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QtPlugin>

#include <cstdio>

// Runs three independent scenarios in turn under one application object, each with its own local
// objects. Their expectations go through check(), which adds to a shared failure count instead of
// stopping, so one run can report several failures. main() turns that count into the exit code. A
// scenario returns early only where going on would dereference a null pointer.
Q_IMPORT_PLUGIN(vexaplugin)

namespace {

int failures = 0;

// Records a failure and carries on, so a caller that needs the condition to hold afterwards must
// test it again itself.
void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "FAIL: %s\n", what);
        ++failures;
    }
}

class HostElevation : public QObject, public bvo::osmero::ElevatedOperationsManagerProvider
{
    Q_OBJECT

public:
    int asked = 0;

    // Counts the call and leaves the reference as it came, so this host supplies no manager and
    // the root has to find another.
    Q_INVOKABLE void elevatedOperationsManager(bvo::osmero::ElevatedOperationsManager*&) { ++asked; }
};

void useTheProject()
{
    QTemporaryDir dir;
    bvo::osmero::Osmero root;
    HostElevation elevation;
    root.setElevatedOperationsManagerProvider(&elevation);
    check(root.elevatedOperations() != nullptr, "the root falls back to a manager of its own");
    // Exactly 1: the single elevatedOperations() call above must ask the provider once, neither
    // skipping it nor repeating the question.
    check(elevation.asked == 1, "the root asks the host's provider");

    root.loadProject(QStringLiteral("consumer"), QDir(dir.path()));
    const QSharedPointer<bvo::osmero::Project> project = root.project();
    check(project != nullptr, "the root hands out its project");
    if (!project)
        return;
    check(project->name() == QLatin1String("consumer"), "the project has its name");
    check(project->projectDirectory() == QDir(dir.path()), "the project knows its directory");
    // The steps below go through root(), so a project without a tree first gets one with an
    // unnamed directory at its top.
    if (project->tree().isNull())
        project->tree() = bvo::osmero::ProjectTree(bvo::osmero::ProjectNode::createDirectory(QString()));
    auto* file = new bvo::osmero::ProjectNode;
    file->setName(QStringLiteral("game.bin"));
    file->setSize(42);
    project->tree().root()->addChild(file);
    // The only size set here is the file's 42, so the total also shows that the directory above it
    // adds nothing.
    check(project->tree().totalSize() == 42, "the project tree adds up its nodes");
}

void useTheRemoteTypes()
{
    QTemporaryDir dir;
    bvo::osmero::Osmero root;
    root.loadProject(QStringLiteral("consumer"), QDir(dir.path()));
    bvo::osmero::UpdateCenter center(QUrl(QStringLiteral("http://127.0.0.1:1/")), root.api());
    check(center.root() == QUrl(QStringLiteral("http://127.0.0.1:1/")), "the update center keeps its root");
    QScopedPointer<bvo::osmero::RemoteProject> remote(center.project(root.project()));
    check(!remote->hasUpdate(), "a remote project read from nowhere offers no update");

    const auto repository = bvo::osmero::Repository::fromDescription(
        {{QStringLiteral("guuid"), QStringLiteral("{11111111-2222-3333-4444-555555555555}")},
         {QStringLiteral("method"), QStringLiteral("http")},
         {QStringLiteral("rootUrl"), QStringLiteral("http://127.0.0.1:1/packs")}});
    // The root URL ends in "/packs" without a slash, so the join must put one in to give
    // "/packs/a.ozpc". The null test comes first because url() is called on the result.
    check(repository && repository->url(QStringLiteral("a.ozpc")).path() == QLatin1String("/packs/a.ozpc"),
          "a repository joins its URL with a path");

    bvo::osmero::NextVersionTree tree(new bvo::osmero::NextVersionNode(bvo::osmero::NextVersionNode::Directory));
    auto* node = new bvo::osmero::NextVersionNode(bvo::osmero::NextVersionNode::File);
    node->setName(QStringLiteral("game.bin"));
    tree.root()->addChild(node);
    check(node->pathOnDisk(1) == QLatin1String("game.bin"), "a next-version node gives its tree path");
}

void useTheVexaPlugin()
{
    bvo::IArchivePlugin* plugin = nullptr;
    // The list holds the static plug-ins of the whole program; the cast gives null for those
    // without this interface, and the first match is kept.
    for (QObject* instance : QPluginLoader::staticInstances()) {
        if (!plugin)
            plugin = qobject_cast<bvo::IArchivePlugin*>(instance);
    }
    check(plugin != nullptr, "the imported Vexa plug-in is a static instance");
    if (!plugin)
        return;
    QByteArray bytes;
    QBuffer device(&bytes);
    auto archive = plugin->instance();
    // close() runs only if open() succeeded, and must come before the size is looked at below.
    check(archive->open(&device, QIODevice::WriteOnly) && archive->close(), "an empty archive is written");
    check(bytes.size() == 26, "an empty archive is 26 bytes");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    useTheProject();
    useTheRemoteTypes();
    useTheVexaPlugin();
    // The count itself is not returned: exit codes are commonly cut to eight bits, where 256
    // failures would read as 0.
    return failures == 0 ? 0 : 1;
}

#include "main.moc"
