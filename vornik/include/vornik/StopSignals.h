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

signals:
    void received(int signalNumber);

private:
    void onReadable();
    static void handle(int signalNumber);

    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr; // child
};

} // namespace bvo
