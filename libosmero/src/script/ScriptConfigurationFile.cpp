#include "script/ScriptConfigurationFile.h"

#include "script/XmlPropertyListFormat.h"

#include <QScriptContext>
#include <QScriptEngine>
#include <QSettings>

namespace bvo {
namespace osmero {

ScriptConfigurationFile::ScriptConfigurationFile(const QString& path)
    : m_settings(new QSettings(path,
                               path.endsWith(QLatin1String(".plist")) ? XmlPropertyListFormat::format()
                                                                      : QSettings::IniFormat,
                               this))
{
    m_settings->sync();
    m_readOnly = m_settings->status() != QSettings::NoError;
}

QVariant ScriptConfigurationFile::value(const QString& key) const
{
    return m_settings->value(key);
}

void ScriptConfigurationFile::setValue(const QString& key, const QVariant& value)
{
    if (!m_readOnly)
        m_settings->setValue(key, value);
}

QScriptValue ScriptConfigurationFileConstructor(QScriptContext* context, QScriptEngine* engine)
{
    auto* file = new ScriptConfigurationFile(context->argument(0).toString());
    return engine->newQObject(file, QScriptEngine::ScriptOwnership);
}

} // namespace osmero
} // namespace bvo
