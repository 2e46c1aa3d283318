#pragma once

#include <vornik/ConfinedFilesystem.h>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QScriptValue>

class QScriptContext;
class QScriptEngine;

namespace bvo {
namespace osmero {

class ElevatedOperationsManager;

// A file as scripts see it (`new File(path)`). Changing actions try the
// direct way first and, when allowed, repeat through the elevated service,
// for installations that belong to root. File information is read once and
// kept, as QFileInfo caches it; only a successful rename moves the object.
// What it changes or reads in the game is reached from the game's folder,
// never through a link that leads out; read() takes a regular file only.
class ScriptFile : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool exists READ exists)
    Q_PROPERTY(quint64 size READ size)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString path READ path)
    Q_PROPERTY(QString abspath READ abspath)
    Q_PROPERTY(QString nativepath READ nativepath)
    Q_PROPERTY(QString target READ target)

public:
    // The values of QFile::Permission; scripts write File.ReadOwner | File.WriteOwner.
    enum Permission {
        ReadOwner = QFile::ReadOwner,
        WriteOwner = QFile::WriteOwner,
        ExeOwner = QFile::ExeOwner,
        ReadGroup = QFile::ReadGroup,
        WriteGroup = QFile::WriteGroup,
        ExeGroup = QFile::ExeGroup,
        ReadOther = QFile::ReadOther,
        WriteOther = QFile::WriteOther,
        ExeOther = QFile::ExeOther,
    };
    Q_DECLARE_FLAGS(Permissions, Permission)
    Q_FLAG(Permissions)
    Q_ENUM(Permission)

    // What read() takes at most: a script's text is held in memory.
    static constexpr qint64 MaxRead = 1024 * 1024 * 1024;

    // manager is not owned and may be null (no elevated fallback then).
    ScriptFile(const QString& path, ElevatedOperationsManager* manager, const bvo::ConfinedFilesystem& files,
               bvo::FilesystemOptionsFlags ownership);

public slots:
    bool exists() const;
    QString path() const;
    QString abspath() const;
    QString nativepath() const;
    QString target() const;
    QString name() const;
    quint64 size() const;
    bool isFile() const;
    bool isDir() const;
    bool rename(const QString& newPath, bool allow_elevation = true);
    bool remove(bool allow_elevation = true);
    bool hide(bool hide, bool allow_elevation = true);
    bool setExecutable(bool executable, bool allow_elevation = true);
    bool write(const QString& array, bool allow_elevation = true);
    bool setPermissions(int permissions, bool allow_elevation = true);
    QByteArray read() const;
    quint32 crc() const;
    QString crc_hex() const;

private:
    QFileInfo m_info;
    ElevatedOperationsManager* m_manager; // not owned
    const bvo::ConfinedFilesystem m_files; // the project's: a path in the game is reached from its folder
    const bvo::FilesystemOptionsFlags m_ownership; // of what it writes: the run's (RunRights::ownership)
};

// The global File: its constructor and its functions copy, remove, link
// and mkpath. They reach the elevated service through the engine's handle.
QScriptValue ScriptFileConstructor(QScriptContext* context, QScriptEngine* engine);
QScriptValue ScriptFileCopy(QScriptContext* context, QScriptEngine* engine);
QScriptValue ScriptFileRemove(QScriptContext* context, QScriptEngine* engine);
QScriptValue ScriptFileLink(QScriptContext* context, QScriptEngine* engine);
QScriptValue ScriptFileMkpath(QScriptContext* context, QScriptEngine* engine);

} // namespace osmero
} // namespace bvo
