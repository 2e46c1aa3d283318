#pragma once

#include "script/ScriptOutput.h"

#include <bvo/osmero/RunRights.h>

#include <QObject>
#include <QScriptEngine>
#include <QScriptValue>
#include <QString>

#include <atomic>

namespace bvo {
namespace osmero {

class OsmeroApi;

// Runs one update script: a QtScript engine whose globals (File,
// IniConfigurationFile, PlistConfigurationFile, print, api, the registered
// factories' objects and _SECTION_MANAGER) act on the engine through the
// handle. One engine serves one run and is used on the thread that made it;
// the run-once marks are saved when it is destroyed.
//
// abort() may come from any thread: it ends the script's waits for the
// programs it runs and its downloads into files, and keeps the next
// execute() from running; it ends a running evaluation itself once
// setAbortable() was called.
class ScriptEngine : public QObject
{
    Q_OBJECT

public:
    // api is not owned and must outlive the engine; it may be null for a
    // script that needs no engine services.
    explicit ScriptEngine(OsmeroApi* api, QObject* parent = nullptr);
    ~ScriptEngine() override;

    // Sets a global before the run.
    void setProperty(const QString& name, const QScriptValue& value);
    // Expands the run-once annotations and evaluates the script; false on
    // an uncaught exception (logged with its line), a malformed run-once
    // annotation, or an error value as the result.
    bool execute(const QByteArray& script);
    // Why the last execute() failed, the script's text in it cut short;
    // empty after an abort or a success.
    QString failure() const { return m_failure; }
    // True only when the script left the global FORCE_UPDATE as boolean true.
    bool forceUpdate() const;

    // Lets abort() end a running evaluation: while a script runs, the
    // engine's thread then delivers its pending events (user input too)
    // every 100 ms. For an engine on a worker thread.
    void setAbortable();
    // Thread-safe while the engine lives; execute() is false once aborted.
    void abort();
    bool isAborted() const { return m_aborted.load(); }
    // On the engine's thread: once aborted, ends the running evaluation.
    // For the script's blocking functions, which may notice an abort first.
    void endAbortedEvaluation();

    // What the script prints and the programs it runs write, bounded for
    // this engine's run.
    ScriptOutput& output() { return m_output; }

    // The handle stored on an engine made here; null elsewhere.
    static OsmeroApi* apiOf(const QScriptEngine* engine);
    // The engine that owns `engine`; null elsewhere.
    static ScriptEngine* of(const QScriptEngine* engine);
    // Whose rights the script runs with: the project's, else the host's
    // decision, else the process's own.
    static RunRights rightsOf(const QScriptEngine* engine);

signals:
    // On the engine's thread, when an abort reaches it.
    void aborting();

private:
    bool init(OsmeroApi* api);
    bool registerApis(OsmeroApi* api);

    // A child, so that of() finds its owner; deleted first, under the
    // output's bound.
    QScriptEngine* const m_engine;
    QString m_sectionsRefusal; // why the sections cache could not be read
    QString m_failure;
    ScriptOutput m_output;
    std::atomic<bool> m_aborted{false};
};

} // namespace osmero
} // namespace bvo
