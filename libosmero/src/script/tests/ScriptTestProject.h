#pragma once

#include "EngineRun.h"
#include "script/ScriptEngine.h"

#include "LogCapture.h"
#include "TestFiles.h"

#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/OsmeroApi.h>
#include <bvo/osmero/Project.h>

#include <QDirIterator>
#include <QTemporaryDir>
#include <QUuid>

#include <sys/stat.h>

// An engine root with a project loaded from a private directory, named
// uniquely so that parallel tests never share its cache directory.
struct ScriptTestProject
{
    QTemporaryDir work;
    bvo::osmero::Osmero root;
    bvo::osmero::EngineRun run{&root, false};
    bvo::osmero::OsmeroApi api{run.api()};
    bool loaded;

    ScriptTestProject()
        : loaded(root.loadProject(QStringLiteral("scripts-") + QUuid::createUuid().toString(QUuid::Id128).left(12),
                                  QDir(work.filePath(QStringLiteral("game")))))
    {
    }
    ~ScriptTestProject()
    {
        if (root.project())
            root.project()->cacheDirectory().removeRecursively();
    }

    QString projectPath(const QString& relative = QString()) const
    {
        return work.filePath(QStringLiteral("game/") + relative);
    }
    QString sectionsFile() const
    {
        return root.project()->systemDirectory().absoluteFilePath(QStringLiteral("script/sections_cache"));
    }

    // A folder beside the game that no script may change or read through
    // the game, and links planted in the game that lead to it: "out" to the
    // folder, "file_out" to its file "secret.ini".
    QString decoy() const { return work.filePath(QStringLiteral("decoy")); }
    bool plantLinksOut() const
    {
        return writeFile(decoy() + QStringLiteral("/secret.ini"), "[s]\nkey=secret\n")
               && QDir().mkpath(decoy() + QStringLiteral("/sub"))
               && QFile::link(decoy(), projectPath(QStringLiteral("out")))
               && QFile::link(decoy() + QStringLiteral("/secret.ini"), projectPath(QStringLiteral("file_out")));
    }
    // Every name below the decoy with its inode, link count, owner, mode
    // and content.
    QStringList decoyState() const
    {
        QStringList entries;
        QDirIterator it(decoy(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat status;
            ::lstat(QFile::encodeName(path).constData(), &status);
            entries << QStringLiteral("%1 %2 %3 %4:%5 %6 %7")
                           .arg(path)
                           .arg(status.st_ino)
                           .arg(status.st_nlink)
                           .arg(status.st_uid)
                           .arg(status.st_gid)
                           .arg(status.st_mode, 0, 8)
                           .arg(QString::fromLatin1(readFile(path).toHex()));
        }
        entries.sort();
        return entries;
    }
};

// What one run of `script` in a new engine printed, in order; *ok gets
// execute()'s result.
inline QStringList runScript(bvo::osmero::OsmeroApi* api, const QByteArray& script, bool* ok = nullptr)
{
    LogCapture log;
    bool result;
    {
        bvo::osmero::ScriptEngine engine(api);
        result = engine.execute(script);
    }
    if (ok)
        *ok = result;
    return log.messages(7);
}

// A text as a single-quoted script string literal.
inline QByteArray quoted(const QString& text)
{
    return "'" + text.toUtf8() + "'";
}
