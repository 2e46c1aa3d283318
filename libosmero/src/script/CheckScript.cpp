#include "script/CheckScript.h"

#include <bvo/osmero/Project.h>

#include "script/ScriptEngine.h"

#include <vornik/Filesystem.h>

#include <QFileInfo>

namespace bvo {
namespace osmero {

CheckScript::CheckScript(const OsmeroApi& api) : m_api(api)
{
}

CheckScript::~CheckScript() = default;

CheckScript::Result CheckScript::run(const Project& project)
{
    const QString path = project.systemDirectory().absoluteFilePath(QStringLiteral("script/check"));
    if (!QFileInfo::exists(path))
        return Result::NoUpdateAsked;
    QByteArray script;
    if (m_aborted || !bvo::Filesystem::readContent(path, script))
        return Result::Failed;

    m_engine.reset(new ScriptEngine(&m_api));
    m_engine->setProperty(QStringLiteral("PROJECT"), project.name());
    m_engine->setAbortable();
    const bool ran = m_engine->execute(script);
    const bool asked = m_engine->forceUpdate();
    m_engine.reset();
    if (!ran)
        return Result::Failed;
    return asked ? Result::UpdateAsked : Result::NoUpdateAsked;
}

void CheckScript::abort()
{
    m_aborted = true;
    if (m_engine)
        m_engine->abort();
}

} // namespace osmero
} // namespace bvo
