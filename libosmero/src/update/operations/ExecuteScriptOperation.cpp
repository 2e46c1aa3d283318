/*
 * Runs one update script in a fresh engine, giving it the project name, both versions and a
 * first-update flag as properties. The running engine is published through attach() so that
 * abort() can reach it from another thread, and both go through one mutex.
 */
#include "update/operations/ExecuteScriptOperation.h"

#include "script/ScriptEngine.h"
#include "update/InternalUpdateApi.h"

#include <bvo/osmero/Project.h>

#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

ExecuteScriptOperation::ExecuteScriptOperation(InternalUpdateApi* api, const QString& name, const QByteArray& script)
    : UpdateOperation(api, Script), m_name(name), m_script(script)
{
}

QString ExecuteScriptOperation::toString() const
{
    return QStringLiteral("Executing script ") + m_name;
}

bool ExecuteScriptOperation::doExecute()
{
    // An empty script counts as success, and no engine is made for it.
    if (m_script.isEmpty())
        return true;
    BV_LOG(3, QStringLiteral("Running script %1").arg(m_name));

    // A fresh engine per script: globals never leak from one to the next.
    ScriptEngine engine(api());
    engine.setAbortable();
    const QSharedPointer<Project> project = api()->project();
    engine.setProperty(QStringLiteral("PROJECT"), project ? project->name() : QString());
    // Having no project counts as a first update too.
    engine.setProperty(QStringLiteral("IS_FIRST_UPDATE"),
                       !project || !(project->state() & Project::FirstUpdateCompleted));
    engine.setProperty(QStringLiteral("NEW_VERSION"), api()->versionAfterUpdate(false).toString());
    engine.setProperty(QStringLiteral("OLD_VERSION"), api()->versionBeforeUpdate().toString());
    attach(&engine);
    const bool succeeded = engine.execute(m_script);
    // Withdraws the pointer before the engine goes out of scope, so a later abort() finds null.
    attach(nullptr);
    if (succeeded)
        return true;
    if (!engine.isAborted())
        api()->setError(OsmeroError::ScriptError, QStringLiteral("Error while executing \"%1\" script").arg(m_name),
                        {{OsmeroError::CauseValue, engine.failure()}});
    return false;
}

void ExecuteScriptOperation::abort()
{
    QMutexLocker locker(&m_engineMutex);
    // Kept even when no engine is attached yet: attach() reads it and aborts the engine before its
    // script starts.
    m_aborted = true;
    if (m_engine)
        m_engine->abort();
}

void ExecuteScriptOperation::attach(ScriptEngine* engine)
{
    QMutexLocker locker(&m_engineMutex);
    m_engine = engine;
    if (m_engine && m_aborted)
        m_engine->abort();
}

} // namespace osmero
} // namespace bvo
