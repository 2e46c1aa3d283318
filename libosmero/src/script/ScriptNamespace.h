#pragma once

#include <QObject>
#include <QScriptValue>
#include <QStringList>

class QFile;
class QScriptEngine;

namespace bvo {

class ConfinedFilesystem;

namespace osmero {

class NetworkAccessManager;
class OsmeroApi;

// The global `api` of update scripts: downloads, programs, environment,
// versions, directory listing, the project's components, policies and
// extra nodes, update groups, progress, restart requests and the Java
// runtimes. Every slot's name, arguments and result shape is relied on by
// the scripts that update centers publish. Programs always get an argument
// vector; nothing goes through a shell. When the script's ScriptEngine is
// aborted, the programs it waits for are stopped and its downloads into
// files fail. A file a script downloads or asks about in the game is
// reached from the game's folder, never through a link that leads out;
// hasWritePermissions only looks.
class ScriptNamespace : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString osname READ osname)
    Q_PROPERTY(QString osarch READ osarch)
    Q_PROPERTY(QString ossep READ ossep)
    Q_PROPERTY(QString tempDir READ tempDir)

public:
    // Neither is owned; api may be null (the engine's services are then missing).
    ScriptNamespace(QScriptEngine* engine, OsmeroApi* api);

public slots:
    QScriptValue download(const QString& url);
    bool download(const QString& url, const QString& path, const QScriptValue& function);
    bool download(const QString& url, const QString& path);
    int execute(const QStringList& args, bool asAdmin);
    int execute(const QStringList& args);
    int execute(const QString& program);
    bool launch(const QStringList& args);
    bool launch(const QString& program);
    QScriptValue executeEx(const QStringList& args);
    int compareVersions(const QString& v1, const QString& v2);
    QScriptValue env(const QString& key);
    void setSystemEnv(const QString& key, const QString& value);
    QString ossep() const;
    QScriptValue explore(const QString& path, const QString& regex, bool recursive);
    QString osname() const;
    QString osarch() const;
    QString tempDir() const;
    void requestRestart();
    bool activate_component(const QString& component, bool activate);
    bool activate_component(const QString& component);
    QScriptValue components();
    void declareUpdateGroup(int priority, const QString& label, const QStringList& components);
    void setProgress(double value, const QString& message);
    void setProgress(double value);
    void addNode(const QString& path);
    void removeNode(const QString& path);
    void setFilePolicy(const QString& path, const QString& policy);
    bool installedAsRoot();
    bool hasWritePermissions(const QString& path);
    bool modified(const QString& file);
    QScriptValue javaVersion(const QString& path);
    QScriptValue javaVersion();

private:
    // The project's file system: what scripts write or look at in the game
    // is reached from its folder. Unconfined without a project.
    bvo::ConfinedFilesystem files() const;
    // GETs `url` into the open file; whether the whole resource came.
    bool fetchInto(NetworkAccessManager* client, const QString& url, QFile* file, const QString& path,
                   const QScriptValue& function);

    QScriptEngine* m_engine; // not owned: the engine owns this object
    OsmeroApi* m_api;        // not owned
};

} // namespace osmero
} // namespace bvo
