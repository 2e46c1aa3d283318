#include "service/ElevatedOperations.h"

#include "messaging/MSCommandRegistration.h"
#include "service/ElevatedOperationCommand.h"
#include "service/ElevatedOperationFinishedCommand.h"
#include "service/ElevatedProcess.h"

#include <bvo/osmero/RunRights.h>
#include <vornik/ConfinedFilesystem.h>
#include <vornik/FolderBounds.h>
#include <vornik/Filesystem.h>
#include <vornik/Logger.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <functional>
#include <initializer_list>

namespace bvo {
namespace osmero {

namespace {
// With the model, which every program that sends or runs operations links.
const MSCommandRegistration<ElevatedOperationCommand> request("ELEVATEDOPERATION", "ElevatedOperationCommandCreator");
const MSCommandRegistration<ElevatedOperationFinishedCommand> answer("ELEVATEDOPERATIONFINISHED",
                                                                     "ElevatedOperationFinishedCommandCreator");

// The service decides for itself: it runs as root, and what it writes takes
// the owner of the folder that receives it.
bvo::FilesystemOptionsFlags ownership()
{
    return RunRights().ownership();
}

using Creator = std::function<std::unique_ptr<ElevatedOperation>()>;

QHash<int, Creator>& kinds()
{
    static QHash<int, Creator> registry;
    return registry;
}

// Makes a kind known to create(): one line beside each kind's definitions.
template <typename Operation>
struct KindRegistration
{
    KindRegistration() { kinds().insert(Operation().type(), [] { return std::make_unique<Operation>(); }); }
};

using bvo::FolderBounds;
using bvo::PathWalk;

// Programs and paths the engine sends are absolute: anything else is a fault.
bool isAbsolute(const QString& path)
{
    if (!path.isEmpty() && QDir::isAbsolutePath(path))
        return true;
    BV_LOG(4, QStringLiteral("Refused path \"%1\": not absolute").arg(path));
    return false;
}

// One path an operation acts on, and whether it acts through a link at its
// end; permitted() puts there the path the operation acts on.
struct PathUse
{
    QString& path;
    PathWalk::LastName last;
};

QStringList pathsOf(const ServiceFolders& folders)
{
    QStringList paths;
    for (const ServiceFolder& folder : folders)
        paths << folder.path();
    return paths;
}

// Whether one of `allowed` holds the clean path as it is written.
bool heldBy(const QString& path, const QStringList& allowed)
{
    for (const QString& directory : allowed) {
        if (PathWalk::isAtOrBelow(path, QDir::cleanPath(directory)))
            return true;
    }
    return false;
}

// Whether the path goes through an allowed entry that is a link now: only
// the link itself may be taken, never what it leads to.
bool throughLinkedEntry(const QString& path, PathWalk::LastName last, const QStringList& allowed)
{
    for (const QString& directory : allowed) {
        const QString root = QDir::cleanPath(directory);
        const bool itself = path == root && last == PathWalk::KeepLast;
        if (!itself && PathWalk::isAtOrBelow(path, root) && QFileInfo(root).isSymLink())
            return true;
    }
    return false;
}

// The one rule for every path the service acts on: absolute, and inside an
// allowed entry, each taken as it stands (a link there is the entry itself,
// never what it leads to). A path written through a link on its way to
// that entry is taken as resolved now; below the entry, confinedTo()
// reaches each name from the entry itself and refuses, naming it, a link
// that leads out whenever it appears. The service does not take the
// engine's word for a path.
bool permitted(ElevatedOperation* operation, const ServiceFolders& folders, std::initializer_list<PathUse> uses)
{
    const QStringList allowed = pathsOf(folders);
    for (const PathUse& use : uses) {
        if (!isAbsolute(use.path)) {
            operation->setRefusal(QStringLiteral("the path \"%1\" is not absolute").arg(use.path));
            return false;
        }
    }
    for (const PathUse& use : uses) {
        QString path = QDir::cleanPath(use.path);
        if (!heldBy(path, allowed)) {
            const QFileInfo info(path);
            path = QDir::cleanPath(FolderBounds::resolved(info.absolutePath()) + QLatin1Char('/') + info.fileName());
        }
        if (!heldBy(path, allowed) || throughLinkedEntry(path, use.last, allowed)) {
            // Walked whole, for the reason.
            QString reason = FolderBounds(allowed, PathWalk::KeepLast).check(QDir::cleanPath(use.path), use.last);
            if (reason.isEmpty())
                reason = FolderBounds::liesOutside(use.path, allowed);
            BV_LOG(4, QStringLiteral("Refused path \"%1\": %2").arg(use.path, reason));
            operation->setRefusal(reason);
            return false;
        }
        use.path = path;
    }
    return true;
}

// The file system the service acts on: each allowed directory reached from
// "/" without following a link (they are given resolved), every path below
// it from there, one name at a time. A link someone swaps in after the
// check above leads nowhere, and a folder the run opened is taken only
// while the folder at its path is that one: another moved there since
// fails the operation, named.
bvo::ConfinedFilesystem confinedTo(const ServiceFolders& allowed)
{
    bvo::ConfinedFilesystem::Directories directories;
    for (const ServiceFolder& folder : allowed) {
        const QString path = QDir::cleanPath(folder.path());
        const auto opening = bvo::ConfinedDirectory::RefuseLinks;
        directories << (folder.isOpened() ? QSharedPointer<const bvo::ConfinedDirectory>::create(
                                                path, opening, folder.identity(), folder.owner())
                                          : QSharedPointer<const bvo::ConfinedDirectory>::create(path, opening));
    }
    return bvo::ConfinedFilesystem(directories);
}

// Whether the last file action was refused for a link that leads out.
bool pathRefused()
{
    const int number = bvo::Filesystem::lastErrorNumber();
    return number == EXDEV || number == ELOOP;
}

// The result of a file action: on a failure, its reason travels back as the
// refusal, so the engine can say why. A path refused for leading out of the
// allowed directories is logged as such, whenever the link appeared.
void settle(ElevatedOperation* operation, bool done, std::initializer_list<QString> paths)
{
    operation->setResult(done);
    if (done)
        return;
    const QString reason = bvo::Filesystem::lastError();
    operation->setRefusal(reason);
    if (!pathRefused())
        return;
    // The reason begins with the link on the way of one of the paths.
    for (const QString& path : paths) {
        const QString link = reason.left(reason.indexOf(QLatin1String(": ")));
        if (PathWalk::isAtOrBelow(path, link) || &path == paths.end() - 1) {
            BV_LOG(4, QStringLiteral("Refused path \"%1\": %2").arg(path, reason));
            return;
        }
    }
}

// How long the service may take over a change of one file, over a copy of
// one file (a move between file systems is one), and over a tree or a
// program run to its end.
constexpr int OneFileAnswerMs = 5 * 60 * 1000;
constexpr int FileCopyAnswerMs = 30 * 60 * 1000;
constexpr int LongAnswerMs = 2 * 60 * 60 * 1000;

int recursiveOption(bool recursive)
{
    return recursive ? bvo::Filesystem::Recursive : 0;
}

int overwriteOption(bool overwrite)
{
    return overwrite ? bvo::Filesystem::Overwrite : 0;
}

QString text(const QVariantMap& message, const char* key)
{
    return message.value(QLatin1String(key)).toString();
}

bool flag(const QVariantMap& message, const char* key)
{
    return message.value(QLatin1String(key)).toBool();
}

// Written content is bytes, not text: each byte travels as the character of
// the same value, so that any content, binary included, arrives unchanged.
QVariant contentToJson(const QByteArray& content)
{
    return QString::fromLatin1(content.constData(), content.size());
}

QByteArray contentFromJson(const QVariant& value)
{
    return value.toString().toLatin1();
}

} // namespace

ElevatedOperation::~ElevatedOperation() = default;

int ElevatedOperation::answerTime() const
{
    return OneFileAnswerMs;
}

std::unique_ptr<ElevatedOperation> ElevatedOperation::create(int type)
{
    const Creator creator = kinds().value(type);
    return creator ? creator() : nullptr;
}

// Copy and move

namespace {
const KindRegistration<ElevatedCopyOperation> copyKind;
const KindRegistration<ElevatedMoveOperation> moveKind;
} // namespace

ElevatedCopyOperation::ElevatedCopyOperation(const QString& source, const QString& dest, bool recursive, bool overwrite)
    : source(source), dest(dest), recursive(recursive), overwrite(overwrite)
{
}

void ElevatedCopyOperation::writeFields(QVariantMap& message) const
{
    message.insert(QStringLiteral("source"), source);
    message.insert(QStringLiteral("dest"), dest);
    message.insert(QStringLiteral("recursive"), recursive);
    message.insert(QStringLiteral("overwrite"), overwrite);
}

void ElevatedCopyOperation::readFields(const QVariantMap& message)
{
    source = text(message, "source");
    dest = text(message, "dest");
    recursive = flag(message, "recursive");
    overwrite = flag(message, "overwrite");
}

QString ElevatedCopyOperation::describe() const
{
    return QStringLiteral("Copy %1 -> %2").arg(source, dest);
}

int ElevatedCopyOperation::answerTime() const
{
    return recursive ? LongAnswerMs : FileCopyAnswerMs;
}

QString ElevatedMoveOperation::describe() const
{
    return QStringLiteral("Move %1 -> %2").arg(source, dest);
}

// A copy reads through a link at the source's end and writes through one at
// the destination's.
void ElevatedCopyOperation::run(const ServiceFolders& allowed)
{
    if (!permitted(this, allowed, {{source, PathWalk::FollowLast}, {dest, PathWalk::FollowLast}}))
        return setResult(false);
    BV_LOG(0, QStringLiteral("Copy %1 -> %2").arg(source, dest));
    settle(this,
           confinedTo(allowed).copy(source, dest,
                                    recursiveOption(recursive) | overwriteOption(overwrite) | ownership()),
           {source, dest});
}

// A move takes the source entry itself; across file systems it writes the
// destination through a link at its end.
void ElevatedMoveOperation::run(const ServiceFolders& allowed)
{
    if (!permitted(this, allowed, {{source, PathWalk::KeepLast}, {dest, PathWalk::FollowLast}}))
        return setResult(false);
    BV_LOG(0, QStringLiteral("Move %1 -> %2").arg(source, dest));
    settle(this,
           confinedTo(allowed).rename(source, dest,
                                      ownership() | recursiveOption(recursive) | overwriteOption(overwrite)),
           {source, dest});
}

// Remove

namespace {
const KindRegistration<ElevatedRemoveOperation> removeKind;
} // namespace

ElevatedRemoveOperation::ElevatedRemoveOperation(const QString& path, bool recursive)
    : path(path), recursive(recursive)
{
}

// A folder's identity travels as text: JSON numbers lose 64-bit values.
void ElevatedRemoveOperation::writeFields(QVariantMap& message) const
{
    message.insert(QStringLiteral("source"), path);
    message.insert(QStringLiteral("recursive"), recursive);
    if (identity != std::make_pair(quint64(0), quint64(0))) {
        message.insert(QStringLiteral("device"), QString::number(identity.first));
        message.insert(QStringLiteral("inode"), QString::number(identity.second));
    }
}

void ElevatedRemoveOperation::readFields(const QVariantMap& message)
{
    path = text(message, "source");
    recursive = flag(message, "recursive");
    identity = {text(message, "device").toULongLong(), text(message, "inode").toULongLong()};
}

QString ElevatedRemoveOperation::describe() const
{
    return QStringLiteral("Remove %1").arg(path);
}

int ElevatedRemoveOperation::answerTime() const
{
    return recursive ? LongAnswerMs : OneFileAnswerMs;
}

// Removing a link removes the link, never its target.
void ElevatedRemoveOperation::run(const ServiceFolders& allowed)
{
    if (!permitted(this, allowed, {{path, PathWalk::KeepLast}}))
        return setResult(false);
    BV_LOG(1, QStringLiteral("Remove %1").arg(path));
    const bvo::ConfinedFilesystem files = confinedTo(allowed);
    if (identity == std::make_pair(quint64(0), quint64(0)))
        return settle(this, files.remove(path, recursiveOption(recursive)), {path});
    const bvo::ConfinedDirectory* folder = files.directory(path);
    if (!folder) {
        setRefusal(QStringLiteral("\"%1\" is not a folder the service was given").arg(path));
        return setResult(false);
    }
    const bvo::ConfinedDirectory::Identity expected{dev_t(identity.first), ino_t(identity.second)};
    settle(this, folder->remove(true, &expected), {path});
}

// Execute

namespace {
const KindRegistration<ElevatedExecuteOperation> executeKind;
} // namespace

ElevatedExecuteOperation::ElevatedExecuteOperation(const QStringList& program, bool wait)
    : program(program), wait(wait)
{
}

void ElevatedExecuteOperation::writeFields(QVariantMap& message) const
{
    message.insert(QStringLiteral("program"), program);
    message.insert(QStringLiteral("wait"), wait);
}

void ElevatedExecuteOperation::readFields(const QVariantMap& message)
{
    program = message.value(QStringLiteral("program")).toStringList();
    wait = flag(message, "wait");
}

QString ElevatedExecuteOperation::describe() const
{
    return QStringLiteral("%1 %2").arg(wait ? QStringLiteral("Execute") : QStringLiteral("Start"),
                                       program.join(QLatin1Char(' ')));
}

int ElevatedExecuteOperation::answerTime() const
{
    return wait ? LongAnswerMs : OneFileAnswerMs;
}

// Running a program is the operation's job: only its path must be absolute.
void ElevatedExecuteOperation::run(const ServiceFolders&)
{
    const int notStarted = wait ? -2 : -1;
    if (program.isEmpty() || !isAbsolute(program.first()))
        return setResult(notStarted);
    BV_LOG(1, QStringLiteral("Execute %1").arg(program.join(QLatin1Char(' '))));
    setResult(execute_elevated_process(program.first(), program.mid(1), wait));
}

// Write

namespace {
const KindRegistration<ElevatedWriteOperation> writeKind;
} // namespace

ElevatedWriteOperation::ElevatedWriteOperation(const QString& file, const QByteArray& content, bool append)
    : file(file), content(content), append(append)
{
}

void ElevatedWriteOperation::writeFields(QVariantMap& message) const
{
    message.insert(QStringLiteral("file"), file);
    message.insert(QStringLiteral("content"), contentToJson(content));
    message.insert(QStringLiteral("append"), append);
}

void ElevatedWriteOperation::readFields(const QVariantMap& message)
{
    file = text(message, "file");
    content = contentFromJson(message.value(QStringLiteral("content")));
    append = flag(message, "append");
}

QString ElevatedWriteOperation::describe() const
{
    return QStringLiteral("Write %2 bytes in %1").arg(file).arg(content.size());
}

void ElevatedWriteOperation::run(const ServiceFolders& allowed)
{
    if (!permitted(this, allowed, {{file, PathWalk::FollowLast}}))
        return setResult(false);
    BV_LOG(1, QStringLiteral("Write %2 bytes in %1").arg(file).arg(content.size()));
    const bvo::ConfinedFilesystem files = confinedTo(allowed);
    const int options = bvo::Filesystem::Overwrite | ownership();
    settle(this, append ? files.append(content, file, options) : files.saveContent(content, file, options), {file});
}

// Make path

namespace {
const KindRegistration<ElevatedMkpathOperation> mkpathKind;
} // namespace

ElevatedMkpathOperation::ElevatedMkpathOperation(const QString& path) : path(path)
{
}

void ElevatedMkpathOperation::writeFields(QVariantMap& message) const
{
    message.insert(QStringLiteral("path"), path);
}

void ElevatedMkpathOperation::readFields(const QVariantMap& message)
{
    path = text(message, "path");
}

QString ElevatedMkpathOperation::describe() const
{
    return QStringLiteral("Make the path %1").arg(path);
}

void ElevatedMkpathOperation::run(const ServiceFolders& allowed)
{
    if (!permitted(this, allowed, {{path, PathWalk::FollowLast}}))
        return setResult(false);
    settle(this, confinedTo(allowed).mkpath(path, ownership()), {path});
}

// Set file attributes

namespace {
const KindRegistration<ElevatedSetFileAttributesOperation> attributesKind;
} // namespace

ElevatedSetFileAttributesOperation::ElevatedSetFileAttributesOperation(const QString& path) : path(path)
{
}

void ElevatedSetFileAttributesOperation::writeFields(QVariantMap& message) const
{
    message.insert(QStringLiteral("path"), path);
    QVariantList list;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        list << it.key() << it.value();
    message.insert(QStringLiteral("attributes"), list);
}

// Key, value, key, value...; an unpaired last element is ignored.
void ElevatedSetFileAttributesOperation::readFields(const QVariantMap& message)
{
    path = text(message, "path");
    const QVariantList list = message.value(QStringLiteral("attributes")).toList();
    for (int i = 0; i + 1 < list.size(); i += 2)
        attributes.insert(list.at(i).toInt(), list.at(i + 1).toInt());
}

QString ElevatedSetFileAttributesOperation::describe() const
{
    return QStringLiteral("Set the attributes of %1").arg(path);
}

int ElevatedSetFileAttributesOperation::answerTime() const
{
    return attributes.value(Options, 0) & bvo::Filesystem::Recursive ? LongAnswerMs : OneFileAnswerMs;
}

void ElevatedSetFileAttributesOperation::run(const ServiceFolders& allowed)
{
    if (!permitted(this, allowed, {{path, PathWalk::FollowLast}}))
        return setResult(false);
    const int options = attributes.value(Options, 0);
    const bvo::ConfinedFilesystem files = confinedTo(allowed);
    // What the disk refuses is not checked; a path that leads out is.
    if (attributes.contains(Executable) && !files.setExecutable(path, attributes.value(Executable) == 1)
        && pathRefused())
        return settle(this, false, {path});
    if (attributes.contains(Hidden))
        bvo::Filesystem::setHidden(path, attributes.value(Hidden) == 1);
    if (!attributes.contains(Permissions))
        return setResult(true);
    // The service writes as root: nothing it sets may be writable by others.
    const QFile::Permissions permissions =
        QFile::Permissions(attributes.value(Permissions)) & ~(QFile::WriteGroup | QFile::WriteOther);
    settle(this, files.setPermissions(path, permissions, options), {path});
}

} // namespace osmero
} // namespace bvo
