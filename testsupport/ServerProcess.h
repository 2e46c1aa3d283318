#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// What the tests' own servers (nginx, the python sinks) share: a private
// temporary directory for everything the server writes, the start on a free
// port of 127.0.0.1 (tried again when the port was taken meanwhile), the wait
// until it accepts connections, and the stop when the object dies.
class ServerProcess
{
public:
    struct Setup
    {
        QString name;    // the server in error texts
        QString program; // absolute path of the program to run
        int listenTimeoutMs = 10000;
        // Before each attempt: writes what the server needs for `port` into
        // its directory `dir` and gives its arguments; false with *error when
        // it cannot.
        std::function<bool(quint16 port, const QString& dir, QStringList* arguments, QString* error)> prepare;
        // Whether a server that ended before it listened did so because the
        // port was taken; `output` is its log file followed by what it printed.
        std::function<bool(const QProcess& process, const QString& output)> addressInUse;
        // A file in path() the server logs to, quoted when it fails; may be empty.
        QString logFile;
    };

    explicit ServerProcess(Setup setup);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the server and waits until it accepts connections; false with
    // errorString() when it cannot be started.
    bool start();
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }
    quint16 port() const { return m_port; }

    // The server's own directory, and what a file there holds (empty when
    // it does not exist).
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    QByteArray readFile(const QString& name) const;

    // Waits (event loop running) until done() holds; false when timeoutMs
    // passed first.
    static bool waitUntil(const std::function<bool()>& done, int timeoutMs);

private:
    bool launch(quint16 port, bool* addressInUse);

    Setup m_setup;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};
