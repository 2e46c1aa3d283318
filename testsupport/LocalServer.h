#pragma once

#include <QString>

#include <functional>

class QProcess;

// What the tests' own servers (nginx, the python sinks) share: a free port
// on 127.0.0.1, the wait until the server listens, and the stop.
namespace local_server {

quint16 pickFreePort();

// Calls launch with fresh free ports until it succeeds, fails for another
// reason than a port taken meanwhile (it sets *addressInUse then), or five
// ports were tried. The port it succeeded with, or 0 (error then says why
// when launch did not).
quint16 startOnFreePort(const std::function<bool(quint16 port, bool* addressInUse)>& launch, QString* error);

enum class Wait {
    Listening, // 127.0.0.1:port accepts connections
    Exited,    // the process ended first
    TimedOut,
};
// Waits for a started process to listen on port.
Wait waitUntilListening(QProcess& process, quint16 port, int timeoutMs);

// Terminates the process, kills it when it does not end within 5 s.
void stopProcess(QProcess& process);

} // namespace local_server
