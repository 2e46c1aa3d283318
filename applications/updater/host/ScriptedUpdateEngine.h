#pragma once

#include <bvo/updater/IUpdateEngine.h>

#include <QJsonArray>
#include <QTimer>

namespace bvo {
namespace updater {

// An update engine that plays a script instead of updating, so that the
// window and the feature plug-ins can be driven and tested. The script is a
// JSON object:
//   { "project": "Quenzo", "interval": 20, "steps": [
//       { "state": "CheckingUpdates" },
//       { "progress": { "step": 3, "message": "Downloading", "speed": 2048,
//                       "file": "data/a.bin", "groups": [
//           { "id": -1, "current": 40, "total": 100, "eta": 5000,
//             "currentSize": 4096, "totalSize": 10240, "label": "", "completed": false } ] } },
//       { "computation": 0.5 },
//       { "state": "ElevationRequested" },
//       { "result": { "error": 0, "message": "", "previous": "1.0", "new": "1.1" } },
//       { "state": "UpToDate" } ] }
// A state is an UpdateStateE name or its number. Each step emits the
// matching signal; after an ElevationRequested state the script waits for
// elevationGranted(). start() plays the steps "interval" milliseconds apart
// (0 by default) and goes on by itself after elevation; step() plays one at
// once, for tests that check each state.
class ScriptedUpdateEngine : public IUpdateEngine
{
    Q_OBJECT

public:
    explicit ScriptedUpdateEngine(QObject* parent = nullptr);

    // False, with errorString(), when the script is not a valid one; the
    // previous script stays.
    bool load(const QString& path);
    bool setScript(const QByteArray& json);
    QString errorString() const { return m_error; }

    UpdateState state() const override { return m_state; }
    QString projectName() const override { return m_project; }
    void start() override;
    void gameStarted(GameEventFlags flags) override;
    void gamesEnded(GameEventFlags flags) override;

    // Plays the next step; false when the script is over or waits for
    // elevation.
    bool step();
    bool isWaitingForElevation() const { return m_waiting; }
    int gamesStartedCount() const { return m_gamesStarted; }
    int gamesEndedCount() const { return m_gamesEnded; }

public slots:
    void elevationGranted();

signals:
    // Every step has been played.
    void scriptFinished();

private:
    void play(const QJsonObject& step);

    QTimer m_timer;
    QJsonArray m_steps;
    QString m_project;
    QString m_error;
    int m_next = 0;
    UpdateState m_state = Initializing;
    bool m_waiting = false;
    bool m_playing = false; // start() was called: steps follow by themselves
    int m_gamesStarted = 0;
    int m_gamesEnded = 0;
};

} // namespace updater
} // namespace bvo
