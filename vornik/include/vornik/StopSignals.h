#pragma once

#include <vornik/VornikExport.h>

#include <QObject>

class QSocketNotifier;

namespace bvo {

// Turns SIGINT and SIGTERM into a Qt signal on the event loop's thread: the
// handler only writes the signal number into a socket pair that a notifier
// watches. One instance per process; the default handlers come back when it
// is destroyed.
class VORNIK_EXPORT StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool isWatching() const { return m_notifier != nullptr; }

    // From the first signal on, the process ends with `exitCode` after
    // `ms` milliseconds whatever its threads do, even when the event loop
    // never turns again: the bound of a stop that something ignores.
    // Buffered output not yet written is lost then.
    void setDeadline(int ms, int exitCode);

signals:
    void received(int signalNumber);

private:
    void onReadable();
    static void handle(int signalNumber);
    static void onDeadline(int signalNumber);

    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr; // child
};

} // namespace bvo
