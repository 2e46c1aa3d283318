#pragma once

#include "EngineRun.h"
#include "script/ScriptEngine.h"

#include "LogCapture.h"

#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/OsmeroApi.h>
#include <bvo/osmero/Project.h>

#include <QTemporaryDir>
#include <QUuid>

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
