#include "script/ScriptEngine.h"

#include "script/ScriptConfigurationFile.h"
#include "script/ScriptEngineSectionsManager.h"
#include "script/ScriptFile.h"
#include "script/ScriptNamespace.h"

#include <bvo/osmero/OsmeroApi.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/script/ScriptObjectFactoriesRegistery.h>

#include <vornik/Logger.h>

#include <QScriptContext>

Q_DECLARE_METATYPE(bvo::osmero::OsmeroApi*)

namespace bvo {
namespace osmero {

namespace {

const char* const ApiProperty = "_api";
// How often a running script lets its thread's events in, and so how soon
// an abort ends it.
constexpr int AbortCheckIntervalMs = 100;

// Script text printed by update scripts goes to the log at level 7, as
// far as the script's output is bounded.
QScriptValue myPrint(QScriptContext* context, QScriptEngine* engine)
{
    if (ScriptEngine* owner = ScriptEngine::of(engine))
        owner->output().print(context->argument(0).toString());
    return engine->undefinedValue();
}

} // namespace

ScriptEngine::ScriptEngine(OsmeroApi* api, QObject* parent) : QObject(parent), m_engine(new QScriptEngine(this))
{
    init(api);
}

ScriptEngine::~ScriptEngine()
{
    // The script's objects go with the engine: what they log then (a
    // settings file that could not be written) is the script's too.
    const LogBound::Scope scope(m_output.bound());
    delete m_engine;
}

OsmeroApi* ScriptEngine::apiOf(const QScriptEngine* engine)
{
    return engine ? engine->property(ApiProperty).value<OsmeroApi*>() : nullptr;
}

ScriptEngine* ScriptEngine::of(const QScriptEngine* engine)
{
    return engine ? qobject_cast<ScriptEngine*>(engine->parent()) : nullptr;
}

RunRights ScriptEngine::rightsOf(const QScriptEngine* engine)
{
    const OsmeroApi* api = apiOf(engine);
    const QSharedPointer<Project> project = api ? api->project() : QSharedPointer<Project>();
    return project ? project->rights() : api ? api->runRights() : RunRights();
}

void ScriptEngine::setAbortable()
{
    m_engine->setProcessEventsInterval(AbortCheckIntervalMs);
}

void ScriptEngine::abort()
{
    m_aborted.store(true);
    // QScriptEngine is not thread-safe: the evaluation is ended on the
    // engine's own thread, when the running script lets the event in.
    QMetaObject::invokeMethod(this, &ScriptEngine::endAbortedEvaluation, Qt::QueuedConnection);
}

void ScriptEngine::endAbortedEvaluation()
{
    if (!m_aborted.load())
        return;
    m_engine->abortEvaluation();
    emit aborting();
}

bool ScriptEngine::init(OsmeroApi* api)
{
    static const int type = qRegisterMetaType<OsmeroApi*>("bvo::osmero::OsmeroApi*");
    Q_UNUSED(type);
    m_engine->setProperty(ApiProperty, QVariant::fromValue(api));
    return registerApis(api);
}

bool ScriptEngine::registerApis(OsmeroApi* api)
{
    QScriptValue global = m_engine->globalObject();

    QScriptValue file = m_engine->newQMetaObject(&ScriptFile::staticMetaObject,
                                                m_engine->newFunction(ScriptFileConstructor));
    file.setProperty(QStringLiteral("copy"), m_engine->newFunction(ScriptFileCopy));
    file.setProperty(QStringLiteral("remove"), m_engine->newFunction(ScriptFileRemove));
    file.setProperty(QStringLiteral("link"), m_engine->newFunction(ScriptFileLink));
    file.setProperty(QStringLiteral("mkpath"), m_engine->newFunction(ScriptFileMkpath));
    global.setProperty(QStringLiteral("File"), file);

    const QScriptValue configuration = m_engine->newQMetaObject(
        &ScriptConfigurationFile::staticMetaObject, m_engine->newFunction(ScriptConfigurationFileConstructor));
    global.setProperty(QStringLiteral("IniConfigurationFile"), configuration);
    global.setProperty(QStringLiteral("PlistConfigurationFile"), configuration);

    global.setProperty(QStringLiteral("print"), m_engine->newFunction(myPrint));

    QScriptValue apiObject = m_engine->newQObject(new ScriptNamespace(m_engine, api), QScriptEngine::ScriptOwnership);
    apiObject.setPrototype(m_engine->newQMetaObject(&ScriptNamespace::staticMetaObject));
    global.setProperty(QStringLiteral("api"), apiObject);

    for (const auto& factory : ScriptObjectFactoriesRegistery::instance()->factories())
        factory->registerObjects(m_engine);

    auto* sections = new ScriptEngineSectionsManager(api);
    m_sectionsRefusal = sections->refusal();
    global.setProperty(QStringLiteral("_SECTION_MANAGER"), m_engine->newQObject(sections, QScriptEngine::ScriptOwnership));
    return true;
}

void ScriptEngine::setProperty(const QString& name, const QScriptValue& value)
{
    m_engine->globalObject().setProperty(name, value);
}

bool ScriptEngine::execute(const QByteArray& script)
{
    // What the script and its calls make the engine log is the script's,
    // and as bounded as its own output.
    const LogBound::Scope scope(m_output.bound());
    m_failure.clear();
    bool wellFormed = true;
    const QByteArray expanded = ScriptEngineSectionsManager::expand_script_sections_annotations(script, &wellFormed);
    if (!wellFormed) {
        m_failure = QStringLiteral("a malformed run-once annotation");
        return false;
    }
    // Which sections ran is not known: none runs again, nor any other.
    if (!m_sectionsRefusal.isEmpty()) {
        m_failure = QStringLiteral("Can not read ") + m_sectionsRefusal;
        BV_LOG(5, m_failure);
        return false;
    }
    // A NUL byte ends the script.
    const QString text = QString::fromUtf8(expanded.constData(), qstrnlen(expanded.constData(), expanded.size()));
    const QScriptValue result = m_aborted.load() ? QScriptValue() : m_engine->evaluate(text, QString(), 1);
    if (m_aborted.load()) {
        BV_LOG(4, QStringLiteral("Script aborted"));
        m_engine->clearExceptions();
        return false;
    }
    if (m_engine->hasUncaughtException()) {
        const QString exception = m_engine->uncaughtException().toString();
        const int line = m_engine->uncaughtExceptionLineNumber();
        // The reason travels to the run's last line: as short as a log line.
        m_failure = QStringLiteral("%1 (line %2)").arg(LogBound::quoted(exception)).arg(line);
        BV_LOG(4, QStringLiteral("Syntax Error : %1 ( line %2)").arg(exception).arg(line));
        m_engine->clearExceptions();
        return false;
    }
    if (result.isError())
        m_failure = LogBound::quoted(result.toString());
    return !result.isError();
}

bool ScriptEngine::forceUpdate() const
{
    const QScriptValue value = m_engine->globalObject().property(QStringLiteral("FORCE_UPDATE"));
    return value.isBool() && value.toBool();
}

} // namespace osmero
} // namespace bvo
