/*
 * Gives scripts their file operations, as methods of a File object and as free functions on paths.
 * Both get the confined file system, the ownership option and the elevated manager from the
 * engine's handle: an object once, when it is constructed, the free functions at each call. Paths
 * are made absolute before they go to either service. The methods let the script rule out
 * elevation with allow_elevation; the free functions have no such switch and turn to the manager
 * whenever there is one.
 */
#include "script/ScriptFile.h"

#include "script/ScriptEngine.h"

#include <bvo/osmero/ElevatedOperationsManager.h>
#include <bvo/osmero/OsmeroApi.h>
#include <bvo/osmero/Project.h>

#include <vornik/Filesystem.h>
#include <vornik/HashCrc32.h>

#include <QDir>
#include <QScriptContext>
#include <QScriptEngine>

namespace bvo {
namespace osmero {

namespace {

ElevatedOperationsManager* managerOf(QScriptEngine* engine)
{
    OsmeroApi* api = ScriptEngine::apiOf(engine);
    return api ? api->elevatedOperations() : nullptr;
}

// The project's file system, through which a script's changes in the game
// are made; unconfined without a project.
bvo::ConfinedFilesystem filesOf(QScriptEngine* engine)
{
    OsmeroApi* api = ScriptEngine::apiOf(engine);
    const QSharedPointer<Project> project = api ? api->project() : QSharedPointer<Project>();
    return project ? project->files() : bvo::ConfinedFilesystem();
}

// A relative path is taken from the process's current directory. Links in it are not resolved
// here.
QString absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

ScriptFile::ScriptFile(const QString& path, ElevatedOperationsManager* manager, const bvo::ConfinedFilesystem& files,
                       bvo::FilesystemOptionsFlags ownership)
    : m_info(path), m_manager(manager), m_files(files), m_ownership(ownership)
{
}

bool ScriptFile::exists() const
{
    return m_info.exists();
}

QString ScriptFile::path() const
{
    return m_info.filePath();
}

QString ScriptFile::abspath() const
{
    return m_info.absoluteFilePath();
}

QString ScriptFile::nativepath() const
{
    return QDir::toNativeSeparators(abspath());
}

QString ScriptFile::target() const
{
    return m_info.isSymLink() ? m_info.symLinkTarget() : m_info.path();
}

QString ScriptFile::name() const
{
    return m_info.fileName();
}

quint64 ScriptFile::size() const
{
    return static_cast<quint64>(m_info.size());
}

bool ScriptFile::isFile() const
{
    return m_info.isFile();
}

bool ScriptFile::isDir() const
{
    return m_info.isDir();
}

bool ScriptFile::rename(const QString& newPath, bool allow_elevation)
{
    bool done = m_files.rename(abspath(), absolute(newPath), m_ownership);
    // The exists() test keeps a missing source from being sent to the elevated manager.
    if (!done && exists() && allow_elevation && m_manager)
        done = m_manager->rename(abspath(), absolute(newPath), true, false);
    // Later calls act on the new place. path() then returns newPath as the script gave it,
    // relative or not.
    if (done)
        m_info = QFileInfo(newPath);
    return done;
}

bool ScriptFile::remove(bool allow_elevation)
{
    // Recursive is not passed here, while ScriptFileRemove() passes it. Success leaves m_info
    // alone, so an exists() answer already cached stays as it was.
    bool done = m_files.remove(abspath(), Filesystem::NoOptions);
    if (!done && allow_elevation && exists() && m_manager)
        done = m_manager->remove(abspath(), false);
    return done;
}

bool ScriptFile::hide(bool hide, bool allow_elevation)
{
    // The way is chosen by the writable flag, not by trying: a direct failure on a writable file
    // is final. A missing file counts as not writable and goes to the manager.
    if (m_info.isWritable())
        return Filesystem::setHidden(abspath(), hide);
    return allow_elevation && m_manager && m_manager->setHidden(abspath(), hide);
}

bool ScriptFile::setExecutable(bool executable, bool allow_elevation)
{
    if (m_info.isWritable())
        return m_files.setExecutable(abspath(), executable);
    return allow_elevation && m_manager && m_manager->setExecutable(abspath(), executable);
}

bool ScriptFile::write(const QString& array, bool allow_elevation)
{
    // Converted once, so both ways write the same bytes, in the locale's encoding. There is no
    // exists() test before the fallback, because the file may be a new one.
    const QByteArray bytes = array.toLocal8Bit();
    if (m_files.saveContent(bytes, abspath(), Filesystem::Overwrite | m_ownership))
        return true;
    return allow_elevation && m_manager && m_manager->write(abspath(), bytes, false);
}

bool ScriptFile::setPermissions(int permissions, bool allow_elevation)
{
    // The number holds QFile::Permission bits, not a Unix mode: ReadOwner | WriteOwner is 0x4000 |
    // 0x2000 = 0x6000, whereas an octal 0644 would set unrelated bits.
    const QFile::Permissions bits(permissions);
    if (m_files.setPermissions(abspath(), bits, Filesystem::NoOptions))
        return true;
    return allow_elevation && m_manager && m_manager->setPermissions(abspath(), bits, 0);
}

QByteArray ScriptFile::read() const
{
    QByteArray content;
    // Clearing drops whatever a failed read may have left, so a script gets an empty result both
    // for a failure and for an empty file.
    if (!m_files.read(abspath(), MaxRead, &content))
        content.clear();
    return content;
}

quint32 ScriptFile::crc() const
{
    quint32 crc = 0;
    // The success of the call is not passed on, so a script that must notice a failure uses
    // crc_hex(), which then returns an empty string.
    m_files.crc32(abspath(), &crc);
    return crc;
}

QString ScriptFile::crc_hex() const
{
    quint32 crc = 0;
    return m_files.crc32(abspath(), &crc) ? bvo::HashCrc32::toHexaString(crc) : QString();
}

QScriptValue ScriptFileConstructor(QScriptContext* context, QScriptEngine* engine)
{
    // A missing argument converts to the text "undefined", so new File() names a file of that name
    // in the current directory.
    auto* file = new ScriptFile(context->argument(0).toString(), managerOf(engine), filesOf(engine),
                               ScriptEngine::rightsOf(engine).ownership());
    // The object has no parent; with ScriptOwnership the script engine's garbage collector deletes
    // it.
    return engine->newQObject(file, QScriptEngine::ScriptOwnership);
}

QScriptValue ScriptFileCopy(QScriptContext* context, QScriptEngine* engine)
{
    const QString source = context->argument(0).toString();
    const QString destination = context->argument(1).toString();
    const FilesystemOptionsFlags options = Filesystem::Recursive | ScriptEngine::rightsOf(engine).ownership();
    if (filesOf(engine).copy(absolute(source), absolute(destination), options))
        return true;
    // A missing source leaves the manager null, so the result is false without an elevated
    // attempt.
    ElevatedOperationsManager* manager = QFileInfo::exists(source) ? managerOf(engine) : nullptr;
    // The elevated copy replaces what the direct one would not.
    return manager && manager->copy(absolute(source), absolute(destination), true, true);
}

QScriptValue ScriptFileRemove(QScriptContext* context, QScriptEngine* engine)
{
    const QString path = context->argument(0).toString();
    if (filesOf(engine).remove(absolute(path), Filesystem::Recursive))
        return true;
    ElevatedOperationsManager* manager = QFileInfo::exists(path) ? managerOf(engine) : nullptr;
    return manager && manager->remove(absolute(path), true);
}

QScriptValue ScriptFileLink(QScriptContext* context, QScriptEngine*)
{
    // Offered so that scripts may call it; it creates nothing here.
    context->argument(0).toString();
    context->argument(1).toString();
    return false;
}

QScriptValue ScriptFileMkpath(QScriptContext* context, QScriptEngine* engine)
{
    const QString path = context->argument(0).toString();
    if (filesOf(engine).mkpath(absolute(path), ScriptEngine::rightsOf(engine).ownership()))
        return true;
    // Unlike copy and remove there is no existence test first: the path is expected to be missing.
    ElevatedOperationsManager* manager = managerOf(engine);
    return manager && manager->mkpath(absolute(path));
}

} // namespace osmero
} // namespace bvo
