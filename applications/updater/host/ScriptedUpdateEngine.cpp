/*
 * Plays a JSON script through the signals of an update engine without updating anything.
 * setScript() checks all the steps before it replaces the script it holds; step() then plays one,
 * called either directly or by the timer that start() sets going. The timer is started again only
 * after a step that leaves more to play, so a state that requests elevation halts it until
 * elevationGranted(). m_next and m_waiting carry the position from one call to the next.
 */
#include "ScriptedUpdateEngine.h"

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>

namespace bvo {
namespace updater {

namespace {

// A state name of UpdateStateE or its number; -1 when neither.
int parseState(const QJsonValue& value)
{
    // A number can stand for several flags at once, where keyToValue() below reads a single name.
    if (value.isDouble())
        return value.toInt();
    const QMetaObject& meta = IUpdateEngine::staticMetaObject;
    const QMetaEnum states = meta.enumerator(meta.indexOfEnumerator("UpdateState"));
    bool ok = false;
    const int state = states.keyToValue(value.toString().toLatin1().constData(), &ok);
    return ok ? state : -1;
}

bvo::osmero::Progress parseProgress(const QJsonObject& object)
{
    bvo::osmero::Progress progress;
    progress.setStep(static_cast<bvo::osmero::OsmeroGlobalNS::Step>(object.value("step").toInt()));
    progress.setMessage(object.value("message").toString());
    progress.setSpeed(object.value("speed").toDouble());
    progress.setFile(object.value("file").toString());
    for (const QJsonValue& value : object.value("groups").toArray()) {
        const QJsonObject group = value.toObject();
        const int id = group.value("id").toInt(-1);
        // Read as doubles, because toInt() falls back to its default for a value beyond the range
        // of int, which a size in bytes soon reaches.
        const double current = group.value("current").toDouble();
        const double total = group.value("total").toDouble();
        // A current of 40 and a total of 100 give 0.4. A total of 0, or none, gives 0.0 instead of
        // a division by zero.
        progress.setGroupProgress(id, total > 0 ? current / total : 0.0, group.value("eta").toDouble(-1),
                                  quint64(total), quint64(current), quint64(group.value("totalSize").toDouble()),
                                  quint64(group.value("currentSize").toDouble()));
        progress.setGroupLabel(id, group.value("label").toString());
        progress.setGroupCompleted(id, group.value("completed").toBool());
    }
    return progress;
}

bvo::osmero::UpdateResultPtr parseResult(const QJsonObject& object, const QString& project)
{
    bvo::osmero::UpdateResultPtr result(new bvo::osmero::UpdateResult);
    result->projectName = project;
    result->error = bvo::osmero::OsmeroError(
        static_cast<bvo::osmero::OsmeroError::UpdateErrorType>(object.value("error").toInt()),
        object.value("message").toString());
    result->previousVersion = bvo::VersionNumber(object.value("previous").toString());
    result->newVersion = bvo::VersionNumber(object.value("new").toString());
    result->needRestart = object.value("restart").toBool();
    return result;
}

// Why the script cannot be played; empty when it can.
QString checkSteps(const QJsonArray& steps)
{
    for (int i = 0; i < steps.size(); ++i) {
        const QJsonObject step = steps.at(i).toObject();
        // A negative number is refused like an unknown name, as both come out below 0. Steps are
        // counted from 0 in these messages.
        if (step.contains("state") && parseState(step.value("state")) < 0)
            return QStringLiteral("step %1: unknown state").arg(i);
        // Only the presence of a key is checked; values left out inside it take the defaults of
        // the parse functions.
        if (!step.contains("state") && !step.contains("progress") && !step.contains("result")
            && !step.contains("computation"))
            return QStringLiteral("step %1: nothing to play").arg(i);
    }
    return QString();
}

} // namespace

ScriptedUpdateEngine::ScriptedUpdateEngine(QObject* parent) : IUpdateEngine(parent)
{
    // Single shot, so that the wait for the next step begins only once the last one has been
    // played and step() has said that there is more.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (step())
            m_timer.start();
    });
}

bool ScriptedUpdateEngine::load(const QString& path)
{
    QByteArray json;
    if (!bvo::Filesystem::readContent(path, json)) {
        m_error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    return setScript(json);
}

bool ScriptedUpdateEngine::setScript(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        // An array, for example, parses without an error and is still not a script, hence the
        // second message.
        m_error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                : QStringLiteral("not a JSON object");
        return false;
    }
    const QJsonObject script = document.object();
    const QJsonArray steps = script.value("steps").toArray();
    const QString why = checkSteps(steps);
    if (!why.isEmpty()) {
        m_error = why;
        return false;
    }
    // Reached only when every check has passed; until here nothing but m_error has changed.
    // m_state and m_playing keep their values.
    m_steps = steps;
    m_project = script.value("project").toString();
    m_timer.setInterval(script.value("interval").toInt(0));
    m_next = 0;
    m_waiting = false;
    m_error.clear();
    return true;
}

void ScriptedUpdateEngine::start()
{
    emit projectChanged(m_project);
    // Tells elevationGranted() that it may restart the timer. A test that only calls step() leaves
    // this false and keeps control of the pace.
    m_playing = true;
    // Even with an interval of 0 the first step comes from the event loop, after start() has
    // returned.
    m_timer.start();
}

bool ScriptedUpdateEngine::step()
{
    if (m_waiting || m_next >= m_steps.size())
        return false;
    // m_next moves on before play() emits, so a slot that calls step() gets the following step and
    // not this one again.
    play(m_steps.at(m_next++).toObject());
    if (m_next == m_steps.size()) {
        emit scriptFinished();
        return false;
    }
    return !m_waiting;
}

void ScriptedUpdateEngine::play(const QJsonObject& step)
{
    // A step may hold several keys. They go out in this order, the state last, so that a listener
    // has the result before the state changes.
    if (step.contains("progress"))
        emit progress(parseProgress(step.value("progress").toObject()));
    if (step.contains("computation"))
        emit computationProgress(step.value("computation").toDouble());
    if (step.contains("result"))
        emit projectUpdated(parseResult(step.value("result").toObject(), m_project));
    if (step.contains("state")) {
        m_state = UpdateState(parseState(step.value("state")));
        // Set before the signals, so that a slot may call elevationGranted() at once: the call
        // then finds the script waiting, and step() reports that it goes on.
        m_waiting = m_state.testFlag(ElevationRequested);
        emit stateChanged(m_state);
        emit stateChanged(m_project, m_state);
    }
}

void ScriptedUpdateEngine::elevationGranted()
{
    // Without this, a grant that nothing waits for would start the timer out of turn.
    if (!m_waiting)
        return;
    BV_LOG(3, QStringLiteral("Elevation granted"));
    m_waiting = false;
    if (m_playing && m_next < m_steps.size())
        m_timer.start();
}

void ScriptedUpdateEngine::gameStarted(GameEventFlags flags)
{
    // Games do not influence the script; they are counted so that a test can read the number.
    ++m_gamesStarted;
    BV_LOG(3, QStringLiteral("Game started (%1)").arg(int(flags)));
}

void ScriptedUpdateEngine::gamesEnded(GameEventFlags flags)
{
    ++m_gamesEnded;
    BV_LOG(3, QStringLiteral("All games ended (%1)").arg(int(flags)));
}

} // namespace updater
} // namespace bvo
