#pragma once

#include "update/UpdateOperation.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

namespace bvo {
namespace osmero {

class ScriptEngine;

// Runs one script of an update phase in a script engine of its own; a
// script that fails sets error 38. The process reads scriptName() to learn
// which phase has completed. abort() ends the script (and the programs it
// waits for) from any thread; an aborted script fails without an error of
// its own: the interruption reports itself.
class ExecuteScriptOperation : public UpdateOperation
{
    Q_OBJECT

public:
    // `name` is the phase ("install", "preupdate", "postupdate", "uninstall").
    ExecuteScriptOperation(InternalUpdateApi* api, const QString& name, const QByteArray& script);

    QString scriptName() const { return m_name; }
    QByteArray script() const { return m_script; }
    QString toString() const override;

public slots:
    void abort() override;

protected:
    bool doExecute() override;

private:
    // The engine of the running script, or null; an abort that came first
    // reaches it at once.
    void attach(ScriptEngine* engine);

    QString m_name;
    QByteArray m_script;
    QMutex m_engineMutex; // guards the two below: abort() comes from another thread
    ScriptEngine* m_engine = nullptr; // not owned: lives on the worker's stack
    bool m_aborted = false;
};

} // namespace osmero
} // namespace bvo
