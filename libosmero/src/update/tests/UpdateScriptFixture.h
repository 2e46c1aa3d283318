/*
 * Loads a project in a temporary folder and gives a new update process its directives, scripts
 * included, so that a test can start at the script phases. The update groups are reset before the
 * process is made.
 */
#pragma once

#include "EngineRun.h"
#include "update/InternalUpdateApi.h"
#include "update/UpdateOperation.h"
#include "update/UpdateProcess.h"

#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/Project.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

// A project of its own (its per-user cache too) and an update process over
// it towards `target`, for the script phases and their operations.
struct UpdateScriptFixture
{
    explicit UpdateScriptFixture(const QMap<QString, bvo::osmero::RemoteProject::Script>& scripts = {},
                                 const QString& target = QStringLiteral("2"))
    {
        // The unique name of the temporary folder goes into the project's name, which keeps
        // fixtures alive at the same time apart.
        root.loadProject(QStringLiteral("update-scripts-") + QFileInfo(dir.path()).fileName(),
                         QDir(dir.filePath(QStringLiteral("game"))));
        run.resetUpdateGroups();
        process.reset(new bvo::osmero::UpdateProcess(run.api(), root.project(), &root));
        bvo::osmero::RemoteProject::Update update;
        update.version = bvo::VersionNumber(target);
        update.scripts = scripts;
        process->setUpdateDirectives(update);
    }
    ~UpdateScriptFixture()
    {
        process.reset();
        root.project()->cacheDirectory().removeRecursively();
    }

    bvo::osmero::InternalUpdateApi* api() const { return process->internalApi(); }
    QString scriptCache(const QString& phase) const
    {
        return root.project()->systemDirectory().absoluteFilePath(QStringLiteral("script/") + phase);
    }

    // The order matters: `run` and `process` hold pointers into `root`, so they come after it and
    // are destroyed before it.
    QTemporaryDir dir;
    bvo::osmero::Osmero root;
    bvo::osmero::EngineRun run{&root, false};
    std::unique_ptr<bvo::osmero::UpdateProcess> process;
};
