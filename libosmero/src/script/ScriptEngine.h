#pragma once

#include <QObject>
#include <QScriptEngine>
#include <QScriptValue>

namespace bvo {
namespace osmero {

class OsmeroApi;

// Runs one update script: a QtScript engine whose globals (File,
// IniConfigurationFile, PlistConfigurationFile, print, api, the registered
// factories' objects and _SECTION_MANAGER) act on the engine through the
// handle. One engine serves one run and is used on the thread that made it;
// the run-once marks are saved when it is destroyed.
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
    // True only when the script left the global FORCE_UPDATE as boolean true.
    bool forceUpdate() const;

    // The handle stored on an engine made here; null elsewhere.
    static OsmeroApi* apiOf(const QScriptEngine* engine);

private:
    bool init(OsmeroApi* api);
    bool registerApis(OsmeroApi* api);

    QScriptEngine m_engine;
};

} // namespace osmero
} // namespace bvo
