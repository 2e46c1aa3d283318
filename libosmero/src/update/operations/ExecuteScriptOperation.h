#pragma once

#include "update/UpdateOperation.h"

#include <QByteArray>
#include <QString>

namespace bvo {
namespace osmero {

// Runs one script of an update phase in a script engine of its own; a
// script that fails sets error 38. The process reads scriptName() to learn
// which phase has completed.
class ExecuteScriptOperation : public UpdateOperation
{
    Q_OBJECT

public:
    // `name` is the phase ("install", "preupdate", "postupdate", "uninstall").
    ExecuteScriptOperation(InternalUpdateApi* api, const QString& name, const QByteArray& script);

    QString scriptName() const { return m_name; }
    QByteArray script() const { return m_script; }
    QString toString() const override;

protected:
    bool doExecute() override;

private:
    QString m_name;
    QByteArray m_script;
};

} // namespace osmero
} // namespace bvo
