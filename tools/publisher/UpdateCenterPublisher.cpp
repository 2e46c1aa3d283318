/*
 * Turns a set of version folders into an update center: a file tree for each version, patches made
 * of packs, and the documents that list them. The versions and then their scripts are added first,
 * and publish() does the rest: it validates the options, lists and hashes the folders, builds
 * everything in a temporary directory beside the center, reads it back and hands it to
 * UpdateCenterDirectory::install(). The center itself is not touched before that last call. Each
 * step returns false with the cause in m_error, which ends the publication. publish() does not
 * inspect the output or check the paths on disk, so the caller has to do both beforehand.
 */
#include "UpdateCenterPublisher.h"

#include "remote/serialization/NextVersionTreeFile.h"

#include <bvo/osmero/NextVersionNode.h>
#include <bvo/osmero/ProjectNode.h>
#include <vornik/DataSize.h>
#include <vornik/Filesystem.h>
#include <vornik/HashCrc32.h>
#include <vornik/ICISettings.h>
#include <vornik/Json.h>
#include <vornik/Path.h>
#include <vornik/Snappy.h>
#include <vornik/ZipCompression.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>

namespace bvo {
namespace osmero {

namespace {

// The phase also becomes the script's file name under its version and its "name" in the update
// list.
const QStringList ScriptPhases{QStringLiteral("install"), QStringLiteral("preupdate"), QStringLiteral("postupdate"),
                                QStringLiteral("uninstall"), QStringLiteral("check")};

// Every node of the published trees is meant for Linux.
constexpr quint16 LinuxOs = 2;
// Written both in state.ici and in the update list.
const char* const FormatText = "2.3";
// Given to the pack creator and written on each patch of the update list, so that the two agree.
const bvo::VersionNumber PackFormat("2.0");

// Makes the parent folders first, so callers can save into a staging directory that is still
// empty.
bool saveFile(const QByteArray& content, const QString& path)
{
    return QDir().mkpath(QFileInfo(path).absolutePath())
           && bvo::Filesystem::saveContent(content, path, bvo::Filesystem::Overwrite);
}

// The directory node at a tree path, made on the way when missing.
NextVersionNode* directoryNode(NextVersionNode* root, const QString& path)
{
    NextVersionNode* node = root;
    // Existing nodes are reused. After "a/b", a call for "a/c" finds "a" and adds just "c", so a
    // folder gets one node however many files it holds.
    for (const QString& name : bvo::bv_path_to_nodes_list(path)) {
        NextVersionNode* child = node->child(name);
        if (!child) {
            child = new NextVersionNode(NextVersionNode::Directory);
            child->setName(name);
            child->setTargetOs(LinuxOs);
            node->addChild(child);
        }
        node = child;
    }
    return node;
}

// The whole file, or nothing when it can not be read.
QByteArray contentOf(const QString& path)
{
    QByteArray bytes;
    // The result is dropped on purpose of the callers' checks: readBack() refuses a repository
    // list without exactly one entry, and an update list that does not parse.
    bvo::Filesystem::readContent(path, bytes);
    return bytes;
}

// A settings-document string holding `text` exactly: quotes, backslashes,
// "$" (which would start a variable) and control characters escaped.
QByteArray iciString(const QString& text)
{
    // Example: the text a$b"c becomes "a\$b\"c", with the outer quotes included.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': quoted += QLatin1String("\\\""); break;
        case '\\': quoted += QLatin1String("\\\\"); break;
        case '$': quoted += QLatin1String("\\$"); break;
        case '\n': quoted += QLatin1String("\\n"); break;
        case '\r': quoted += QLatin1String("\\r"); break;
        case '\t': quoted += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                quoted += c;
        }
    }
    return (quoted + QLatin1Char('"')).toUtf8();
}

// "2 GiB", "4 KiB", or bytes.
QString sizeText(quint64 size)
{
    // The larger unit is tried first, since a multiple of 1 GiB is also one of 1 KiB. 2147483648
    // gives "2 GiB", 1536 MiB gives "1572864 KiB" and 1500 gives "1500 bytes". Zero divides evenly
    // by both units and is kept out of them, so it reads "0 bytes".
    if (size > 0 && size % (quint64(1) << 30) == 0)
        return QStringLiteral("%1 GiB").arg(size >> 30);
    if (size > 0 && size % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(size >> 10);
    return QStringLiteral("%1 bytes").arg(size);
}

} // namespace

UpdateCenterPublisher::UpdateCenterPublisher(const Options& options) : m_options(options)
{
}

void UpdateCenterPublisher::addVersion(const bvo::VersionNumber& version, const QString& directory)
{
    // The folder is not read here; readVersions() lists and hashes it during publish().
    m_versions.insert(version, VersionFolder(directory));
}

QStringList UpdateCenterPublisher::versionDirectories() const
{
    QStringList directories;
    for (const VersionFolder& folder : m_versions)
        directories << folder.directory();
    return directories;
}

bool UpdateCenterPublisher::fail(const QString& message)
{
    m_error = message;
    return false;
}

// The version must have been added before, or the script is refused. A second script for the same
// version and phase replaces the first.
bool UpdateCenterPublisher::addScript(const bvo::VersionNumber& version, const QString& phase, const QString& file)
{
    if (!ScriptPhases.contains(phase))
        return fail(QStringLiteral("Unknown script phase \"%1\": give one of %2")
                        .arg(phase, ScriptPhases.join(QStringLiteral(", "))));
    if (!m_versions.contains(version))
        return fail(QStringLiteral("A script is given for %1, which is not published").arg(version.toString()));
    m_scripts[version].insert(phase, file);
    return true;
}

bool UpdateCenterPublisher::checkPathsOnDisk()
{
    // The keys are paths relative to a version folder, the same form under which writeTree() looks
    // them up. It is enough that one version holds the file, so a file that comes or goes between
    // versions can still be named. A symbolic link does not count as a file here.
    for (const QString& path : m_options.pathsOnDisk.keys()) {
        const bool held = std::any_of(m_versions.cbegin(), m_versions.cend(), [&](const VersionFolder& content) {
            const QFileInfo info(QDir(content.directory()).filePath(path));
            return info.isFile() && !info.isSymLink();
        });
        if (!held)
            return fail(QStringLiteral("--path-on-disk names %1, which is a file of no version given").arg(path));
    }
    return true;
}

bool UpdateCenterPublisher::writeScripts(const bvo::VersionNumber& version, const QDir& root, QVariantList& entries)
{
    // A version without scripts gives an empty map, so entries stays empty and the call succeeds.
    const QMap<QString, QString> scripts = m_scripts.value(version);
    for (auto it = scripts.cbegin(); it != scripts.cend(); ++it) {
        QByteArray script;
        if (!bvo::Filesystem::readContent(it.value(), script))
            return fail(QStringLiteral("Can not read the script %1").arg(it.value()));
        // Stays a plain copy unless compression is asked for.
        QByteArray published = script;
        if (m_options.scriptCompression == "snappy" && !snappy::compress(script, published))
            return fail(QStringLiteral("Can not compress the script %1").arg(it.value()));
        const QString path =
            QStringLiteral("projects/%1/updates/scripts/%2/%3").arg(m_options.project, version.toString(), it.key());
        if (!saveFile(published, root.filePath(path)))
            return fail(QStringLiteral("Can not write %1").arg(path));
        // The engine checks the CRC-32 of the script once decoded.
        QVariantMap entry;
        entry.insert(QStringLiteral("name"), it.key());
        entry.insert(QStringLiteral("path"), path);
        // Taken from script and not from published: with snappy the two differ, and a checksum of
        // the compressed bytes would not match the decoded script.
        entry.insert(QStringLiteral("crc"), bvo::HashCrc32::toHexaString(bvo::HashCrc32::crc(script)));
        entry.insert(QStringLiteral("compression"), QString::fromLatin1(m_options.scriptCompression));
        entries.append(entry);
    }
    return true;
}

bool UpdateCenterPublisher::isServableUrl(const QUrl& url)
{
    // The engine joins every document's path to this root URL.
    const QString scheme = url.scheme();
    // A host is required as well as a scheme, so a URL with a scheme and a bare path is refused.
    // QUrl puts the scheme in lower case, so HTTP passes too.
    return url.isValid() && !url.isRelative() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The cheap checks of names, URL and options come first, then the reading of the folders, and just
// then is anything created on disk. A failure up to install() leaves the existing center as it
// was.
bool UpdateCenterPublisher::publish(UpdateCenterDirectory& output)
{
    if (m_options.project.isEmpty() || !ProjectNode::isValidName(m_options.project, false))
        return fail(QStringLiteral("Invalid project name \"%1\"").arg(m_options.project));
    if (!isServableUrl(m_options.url))
        return fail(QStringLiteral("The URL must be an absolute http or https URL: %1").arg(m_options.url.toString()));
    if (m_versions.isEmpty())
        return fail(QStringLiteral("No version to publish"));
    // finalVersions() walks the given versions and would silently pass over a final that is not
    // among them, so it is refused here.
    for (const bvo::VersionNumber& final : m_options.finals) {
        if (!m_versions.contains(final))
            return fail(QStringLiteral("Final version %1 is not published").arg(final.toString()));
    }
    // An empty value means that scripts are published uncompressed.
    if (!m_options.scriptCompression.isEmpty() && m_options.scriptCompression != "snappy")
        return fail(QStringLiteral("Unknown script compression \"%1\"").arg(QString::fromLatin1(m_options.scriptCompression)));
    if (!readVersions())
        return false;

    // absolutePath() is the parent of the center. For a center /srv/center, the temporary
    // directories are made in /srv as center.publish- and center.work- with a random ending.
    const QFileInfo center(output.path());
    if (!QDir().mkpath(center.absolutePath()))
        return fail(QStringLiteral("Can not create %1").arg(center.absolutePath()));
    // Built beside the center, so that moving it in stays on one file system.
    QTemporaryDir staging(center.absoluteFilePath() + QStringLiteral(".publish-XXXXXX"));
    // Holds the packs and headers while patches are built, apart from what gets published. Both
    // temporary directories are removed when publish() returns, on failure as well.
    QTemporaryDir work(center.absoluteFilePath() + QStringLiteral(".work-XXXXXX"));
    if (!staging.isValid() || !work.isValid())
        return fail(QStringLiteral("Can not create a temporary directory beside %1").arg(center.absoluteFilePath()));
    const QDir root(staging.path());

    // The serialized trees are kept in memory, because writeDocuments() puts their size and CRC-32
    // in the update list.
    QMap<bvo::VersionNumber, QByteArray> trees;
    QList<PublishedPatch> patches;
    const VersionFolder* previous = nullptr;
    // Each version gets a full patch, and each but the first also a delta from the version just
    // before it. Versions 1, 2 and 3 give five patches: 0 to 1, 0 to 2, 1 to 2, 0 to 3 and 2 to 3.
    // There is no patch from 1 to 3.
    for (auto it = m_versions.cbegin(); it != m_versions.cend(); ++it) {
        if (!writeTree(it.key(), *it, root, trees[it.key()]))
            return false;
        PublishedPatch full;
        // Version 0 stands for having nothing installed. readVersions() refuses it as a real
        // version, so a full patch can not be mistaken for a delta.
        full.origin = bvo::VersionNumber(0);
        full.destination = it.key();
        if (!writePatch(nullptr, *it, full, root, QDir(work.path())))
            return false;
        patches.append(full);
        if (previous) {
            PublishedPatch delta;
            delta.origin = (it - 1).key();
            delta.destination = it.key();
            if (!writePatch(previous, *it, delta, root, QDir(work.path())))
                return false;
            patches.append(delta);
        }
        // Points into m_versions, which must not change during this loop.
        previous = &*it;
    }
    // The documents need the finished trees and patches, with their sizes and checksums; the
    // reading back needs all of it on disk.
    if (!writeDocuments(root, trees, patches) || !readBack(root))
        return false;
    // Counted before install() moves the files out of the staging directory, and before the
    // replaced folders are set aside in it, which would be counted too.
    m_publishedBytes = 0;
    QDirIterator staged(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (staged.hasNext()) {
        staged.next();
        m_publishedBytes += quint64(staged.fileInfo().size());
    }
    // What the publication replaces is set aside in the staging directory
    // and goes with it.
    const QDir aside(root.filePath(QStringLiteral(".previous")));
    if (!QDir().mkpath(aside.path()))
        return fail(QStringLiteral("Can not create %1").arg(aside.path()));
    // install() gives its own reason, which is passed on as the publisher's error.
    if (!output.install(m_options.project, root, aside))
        return fail(output.reason());
    return true;
}

// Meaningful after a successful publish(), which sets the byte count. When no final was named, all
// versions are shown as final.
QString UpdateCenterPublisher::summary(const UpdateCenterDirectory& output) const
{
    QStringList versions;
    for (const bvo::VersionNumber& version : m_versions.keys())
        versions << version.toString();
    QStringList finals;
    for (const bvo::VersionNumber& version : finalVersions())
        finals << version.toString();
    return QStringLiteral("Published %1: versions %2, final %3, in %4 served at %5 (%6)")
        .arg(m_options.project, versions.join(QStringLiteral(", ")), finals.join(QStringLiteral(", ")),
             output.path(), m_options.url.toString(),
             bvo::DataSize::fromBytes(m_publishedBytes).toUserFriendlyString(-1));
}

bool UpdateCenterPublisher::readVersions()
{
    // Gathered over all versions, so that the user sees every refused entry in one run. An invalid
    // version or a folder that can not be listed still stops at once.
    QStringList refusals;
    for (auto it = m_versions.begin(); it != m_versions.end(); ++it) {
        if (!it.key().isValid() || it.key() == bvo::VersionNumber(0))
            return fail(QStringLiteral("Invalid version for %1").arg(it->directory()));
        if (!QFileInfo(it->directory()).isDir())
            return fail(QStringLiteral("No directory %1").arg(it->directory()));
        if (!it->list())
            return fail(it->errorString());
        refusals << it->refusals();
    }
    // Every entry found, before any file is read whole.
    if (!refusals.isEmpty())
        return fail(refusals.join(QLatin1Char('\n')));
    // Hashing needs the listing of the first loop, and writeTree() and writePatch() need the
    // hashes, so both passes end before anything is written.
    for (auto it = m_versions.begin(); it != m_versions.end(); ++it) {
        if (!it->hash())
            return fail(it->errorString());
        noteEmptyFolders(it.key(), *it);
    }
    return true;
}

void UpdateCenterPublisher::noteEmptyFolders(const bvo::VersionNumber& version, const VersionFolder& content)
{
    // The engine creates folders only for the files they hold.
    const auto holdsFile = [&content](const QString& folder) {
        // The keys are sorted, so the files below a folder follow each other from the first key at
        // or after this prefix. The slash matters: for the folder "a", a search for "a" alone
        // could stop at "a-b/x", which sorts before "a/x".
        const QString prefix = folder + QLatin1Char('/');
        const auto below = content.files().lowerBound(prefix);
        return below != content.files().cend() && below.key().startsWith(prefix);
    };
    for (const QString& folder : content.directories()) {
        // Reports the topmost empty folder and not those inside it. With a file "a/f" and empty
        // folders "a/b" and "a/b/c", "a/b" is reported because "a" holds a file, while "a/b/c" is
        // passed over because "a/b" holds none.
        const int slash = folder.lastIndexOf(QLatin1Char('/'));
        if (!holdsFile(folder) && (slash < 0 || holdsFile(folder.left(slash))))
            m_notices << QStringLiteral("Version %1: the empty folder %2 is not carried to players: versions carry "
                                        "files")
                             .arg(version.toString(), folder);
    }
}

// Builds the node tree from the listing, serializes it and saves it. The bytes go back through
// treeFile, so the caller describes exactly what was saved.
bool UpdateCenterPublisher::writeTree(const bvo::VersionNumber& version, const VersionFolder& content,
                                      const QDir& root, QByteArray& treeFile)
{
    auto* top = new NextVersionNode(NextVersionNode::Directory);
    top->setTargetOs(LinuxOs);
    const NextVersionTree tree(top);
    // Folders come from the listing and not just from file paths, so an empty one gets a node too.
    for (const QString& path : content.directories())
        directoryNode(top, path);
    for (auto it = content.files().cbegin(); it != content.files().cend(); ++it) {
        const QFileInfo info(it.key());
        // QFileInfo gives "." as the path of a file at the top, such as "readme.txt"; passed on as
        // it is, it would ask for a folder of that name. For "bin/run" the path is "bin".
        NextVersionNode* parent = directoryNode(top, info.path() == QLatin1String(".") ? QString() : info.path());
        auto* node = new NextVersionNode(NextVersionNode::File);
        node->setName(info.fileName());
        node->setHash(it->md5);
        node->setSize(it->size);
        node->setTargetOs(LinuxOs);
        node->setComponent(m_options.component);
        // Empty for a file that no path on disk was given for; the node then keeps just its place
        // in the tree.
        const QString onDisk = m_options.pathsOnDisk.value(it.key());
        if (!onDisk.isEmpty())
            node->setPathOnDisk(LinuxOs, onDisk);
        if (it->executable)
            node->setFlags(NextVersionNode::FileIsExecutable);
        parent->addChild(node);
    }
    bool ok = false;
    treeFile = bv_serialize_nextversiontree(tree, m_options.treeFormat, &ok);
    const QString path = root.filePath(QStringLiteral("projects/%1/updates/trees/%2.tree")
                                           .arg(m_options.project, version.toString()));
    // Parsed again from memory before it is saved, so an unreadable tree stops here; readBack()
    // repeats the test on the file itself.
    if (!ok || bv_nextversiontree_from_data(treeFile).isNull())
        return fail(QStringLiteral("Can not write a readable tree of version %1").arg(version.toString()));
    if (!saveFile(treeFile, path))
        return fail(QStringLiteral("Can not write %1").arg(path));
    return true;
}

// The caller sets the origin and destination of patch; size, checksum and mirror are filled in
// here. A null origin means a full patch, where each file goes in whole.
bool UpdateCenterPublisher::writePatch(const VersionFolder* origin, const VersionFolder& destination,
                                       PublishedPatch& patch, const QDir& root, const QDir& work)
{
    const QString name = QStringLiteral("%1_%2").arg(patch.origin.toString(), patch.destination.toString());
    OsmeroPackCreator creator;
    int added = 0;
    // Walks the destination's files, so a file that exists only in the origin leaves no trace in
    // the patch.
    for (auto it = destination.files().cbegin(); it != destination.files().cend(); ++it) {
        int index = -1;
        const VersionFolder::File* before = nullptr;
        if (origin) {
            const auto found = origin->files().constFind(it.key());
            if (found != origin->files().cend())
                before = &*found;
        }
        // Compares content alone. A file whose executable flag changed but not its bytes is left
        // out; the flag is in the version's tree.
        if (before && before->md5 == it->md5)
            continue;
        // The larger of the two sizes decides. With a limit of 2 GiB, a file growing from 1 GiB to
        // 2 GiB goes in whole, while one that stays below 2 GiB on both sides gets a delta.
        if (before && qMax(before->size, it->size) >= m_options.noDeltaFrom) {
            m_notices << QStringLiteral("%1 is put in patch %2 whole: a file of %3 or more gets no delta")
                             .arg(it.key(), name, sizeText(m_options.noDeltaFrom));
            // Sends the file to the branch for new files below.
            before = nullptr;
        }
        if (before) {
            index = creator.addFile(OsmeroPackCreator::DeltaCompressibleFile(
                it->diskPath, before->diskPath, it.key(), it->md5, before->md5, it->crc32));
        } else {
            index = creator.addFile(OsmeroPackCreator::DeltaCompressibleFile(it->diskPath, it.key(), it->md5,
                                                                             it->crc32));
        }
        if (index < 0)
            return fail(QStringLiteral("Can not add %1 to a pack").arg(it->diskPath));
        ++added;
    }

    QMap<QString, QString> entries; // archive entry -> header file
    // Without a changed file no pack is built, but the patch still gets its archive, with an empty
    // list of entries, and its place in the update list.
    if (added > 0) {
        const OsmeroPackCreator::Result packs =
            creator.compress(work.filePath(QStringLiteral("pack-") + name), m_options.maxPackSize,
                             m_options.maxPackDecodedSize, PackFormat);
        if (!packs)
            return fail(QStringLiteral("Can not build the packs of patch %1").arg(name));
        // Each key is the path of a pack in the work directory and each value the bytes of its
        // header. The pack moves to the project's data folder, while the header goes into the
        // patch archive; the identifier shared by both file names ties them together.
        for (auto it = packs.headers.cbegin(); it != packs.headers.cend(); ++it) {
            const QString uuid = QUuid::createUuid().toString();
            const QString data = root.filePath(QStringLiteral("%1/patch_ressources/ozpc/%2.ozpc")
                                                   .arg(m_options.project, uuid));
            const QString header = work.filePath(uuid + QStringLiteral(".ozph"));
            if (!QDir().mkpath(QFileInfo(data).absolutePath()) || !QFile::rename(it.key(), data))
                return fail(QStringLiteral("Can not write %1").arg(data));
            if (!saveFile(it.value(), header))
                return fail(QStringLiteral("Can not write %1").arg(header));
            entries.insert(QFileInfo(header).fileName(), header);
        }
    }

    // One relative path serves for the staged file and for the URL below, so the address matches
    // the place where the archive is installed.
    const QString relative = QStringLiteral("projects/%1/updates/patches/%2.zip").arg(m_options.project, name);
    const QString archive = root.filePath(relative);
    bvo::ZipCompression zip;
    if (!QDir().mkpath(QFileInfo(archive).absolutePath()) || !zip.compress(archive, entries, 9))
        return fail(QStringLiteral("Can not write %1").arg(archive));
    bool ok = false;
    // Must follow the compression, as it covers the finished archive. If it fails, the fields set
    // below do not matter, because the caller gives up on the patch.
    patch.crc32 = bvo::Filesystem::crc32(archive, &ok);
    patch.size = quint64(QFileInfo(archive).size());
    patch.mirror = m_options.url.toString() / relative;
    if (!ok)
        return fail(QStringLiteral("Can not read %1").arg(archive));
    return true;
}

// Writes the repository list, state.ici and the update list, and the scripts on the way, since
// each script's entry belongs to its version in the update list.
bool UpdateCenterPublisher::writeDocuments(const QDir& root, const QMap<bvo::VersionNumber, QByteArray>& trees,
                                           const QList<PublishedPatch>& patches)
{
    const QString baseUrl = m_options.url.toString();

    QVariantMap repository;
    // A new identifier each time, so this document changes even when the same versions are
    // published again.
    repository.insert(QStringLiteral("guuid"), QUuid::createUuid().toString());
    repository.insert(QStringLiteral("method"), QStringLiteral("Http"));
    repository.insert(QStringLiteral("priority"), 1);
    repository.insert(QStringLiteral("rootUrl"), baseUrl);
    if (!saveFile(bvo::bv_variant_to_json(QVariantList{repository}), root.filePath(QStringLiteral("repositories.json"))))
        return fail(QStringLiteral("Can not write repositories.json"));

    const QString updates = QStringLiteral("projects/%1/updates/").arg(m_options.project);
    // The mark has to come first: inspect() compares the opening bytes of this file before it lets
    // a later publication replace the center.
    QByteArray state = UpdateCenterDirectory::StateFileMark + QByteArrayLiteral("\nformat = \"") + FormatText
                       + QByteArrayLiteral("\"\nversions = [\n");
    // Just the final versions appear here, while the update list below names all of them, so the
    // others can still be the origin or destination of a patch.
    for (const bvo::VersionNumber& version : finalVersions())
        state += "    { number = " + iciString(version.toString()) + ", action = \"install\" },\n";
    // The same component name is set on each file node by writeTree().
    state += "]\ncomponents = [ { name = " + iciString(QString::fromUtf8(m_options.component))
             + ", optional = false } ]\n";
    if (!saveFile(state, root.filePath(updates + QStringLiteral("state.ici"))))
        return fail(QStringLiteral("Can not write state.ici"));

    QVariantList versions;
    for (auto it = trees.cbegin(); it != trees.cend(); ++it) {
        QVariantMap tree;
        // Computed from the bytes that writeTree() saved, so the tree file must not be rewritten
        // after this.
        tree.insert(QStringLiteral("crc"), bvo::HashCrc32::toHexaString(bvo::HashCrc32::crc(it.value())));
        tree.insert(QStringLiteral("size"), it.value().size());
        QVariantMap version;
        version.insert(QStringLiteral("number"), it.key().toString());
        version.insert(QStringLiteral("deprecated"), false);
        version.insert(QStringLiteral("tree"), tree);
        QVariantList scripts;
        if (!writeScripts(it.key(), root, scripts))
            return false;
        // The key is left out for a version without scripts, not written as an empty list.
        if (!scripts.isEmpty())
            version.insert(QStringLiteral("scripts"), scripts);
        versions.append(version);
    }
    QVariantList patchList;
    for (const PublishedPatch& patch : patches) {
        QVariantMap content;
        // The checksum and size are those of the zip archive and not of the packs its headers
        // describe.
        content.insert(QStringLiteral("crc32"), bvo::HashCrc32::toHexaString(patch.crc32));
        content.insert(QStringLiteral("size"), patch.size);
        content.insert(QStringLiteral("mirrors"), QStringList{patch.mirror});
        QVariantMap object;
        object.insert(QStringLiteral("origin"), patch.origin.toString());
        object.insert(QStringLiteral("destination"), patch.destination.toString());
        object.insert(QStringLiteral("format"), PackFormat.toString());
        object.insert(QStringLiteral("content"), content);
        patchList.append(object);
    }
    QVariantMap mesh;
    mesh.insert(QStringLiteral("format"), QString::fromLatin1(FormatText));
    mesh.insert(QStringLiteral("versions"), versions);
    mesh.insert(QStringLiteral("patchs"), patchList);
    bool ok = false;
    // The same JSON is saved twice, compressed as "mesh" and plain as "mesh.json"; readBack()
    // requires the two to match byte for byte.
    const QByteArray json = bvo::bv_variant_to_json(mesh, &ok);
    QByteArray compressed;
    if (!ok || !snappy::compress(json, compressed))
        return fail(QStringLiteral("Can not encode the update list"));
    if (!saveFile(compressed, root.filePath(updates + QStringLiteral("mesh")))
        || !saveFile(json, root.filePath(updates + QStringLiteral("mesh.json"))))
        return fail(QStringLiteral("Can not write the update list"));
    return true;
}

// Works from the staged files alone, so a failure here costs nothing but the temporary
// directories.
bool UpdateCenterPublisher::readBack(const QDir& root)
{
    // Read as the engine reads them: a center it could not read never
    // replaces one it can.
    const QVariantList repositories =
        bvo::bv_json_to_variant(contentOf(root.filePath(QStringLiteral("repositories.json"))))
            .toList();
    // The size is tested first, as first() needs an entry.
    if (repositories.size() != 1
        || repositories.first().toMap().value(QStringLiteral("rootUrl")).toString() != m_options.url.toString())
        return fail(QStringLiteral("repositories.json does not read back"));

    const QString updates = QStringLiteral("projects/%1/updates/").arg(m_options.project);
    bvo::ICISettings state(root.filePath(updates + QStringLiteral("state.ici")));
    if (!state.evaluate())
        return fail(QStringLiteral("state.ici does not read back: %1").arg(state.errorString()));
    const QVariantList versions = state.value(QStringLiteral("versions")).toList();
    const QVariantList components = state.value(QStringLiteral("components")).toList();
    const QList<bvo::VersionNumber> finals = finalVersions();
    // The counts are compared before anything is indexed: components.first() and versions.at(i) in
    // the loop below rely on it.
    if (versions.size() != finals.size() || components.size() != 1
        || components.first().toMap().value(QStringLiteral("name")).toByteArray() != m_options.component)
        return fail(QStringLiteral("state.ici does not read back as written"));
    // writeDocuments() wrote the list from finalVersions() as well, so the order must agree too.
    // Versions are compared as numbers, not as text.
    for (int i = 0; i < finals.size(); ++i) {
        if (bvo::VersionNumber(versions.at(i).toMap().value(QStringLiteral("number")).toString()) != finals.at(i))
            return fail(QStringLiteral("state.ici does not read back as written"));
    }
    for (auto it = m_versions.cbegin(); it != m_versions.cend(); ++it) {
        const QString tree = root.filePath(updates + QStringLiteral("trees/%1.tree").arg(it.key().toString()));
        if (bv_nextversiontree_from_file(tree).isNull())
            return fail(QStringLiteral("The tree of version %1 does not read back").arg(it.key().toString()));
    }

    const QByteArray json = contentOf(root.filePath(updates + QStringLiteral("mesh.json")));
    QByteArray mesh;
    bool ok = false;
    // The parsed value is dropped; what counts is that the text parses. The compressed copy is
    // then checked against this text and needs no parsing of its own.
    bvo::bv_json_to_variant(json, &ok);
    if (!ok || !snappy::uncompress(contentOf(root.filePath(updates + QStringLiteral("mesh"))), mesh)
        || mesh != json)
        return fail(QStringLiteral("The update list does not read back"));
    return true;
}

// The one place that decides which versions are final, used for writing, reading back and the
// summary. The result follows the order of m_versions, whatever the order of the options: finals
// given as 3 and 1 among versions 1, 2 and 3 give 1 and 3.
QList<bvo::VersionNumber> UpdateCenterPublisher::finalVersions() const
{
    QList<bvo::VersionNumber> finals;
    for (auto it = m_versions.cbegin(); it != m_versions.cend(); ++it) {
        // Naming no final makes all versions final.
        if (m_options.finals.isEmpty() || m_options.finals.contains(it.key()))
            finals << it.key();
    }
    return finals;
}

} // namespace osmero
} // namespace bvo
