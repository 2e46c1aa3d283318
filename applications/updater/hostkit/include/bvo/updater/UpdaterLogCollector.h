#pragma once

#include <bvo/updater/HostkitExport.h>

#include <vornik/AbstractLoggerOutput.h>

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

namespace bvo {
namespace updater {

// A logger output that keeps the most recent lines in memory and signals
// each new one, for a window or a report to show. Add it to
// bvo::Logger with an UpdaterLogCollectorFormatter to keep bare messages;
// remove it before destroying it.
class HOSTKIT_EXPORT UpdaterLogCollector : public QObject, public bvo::AbstractLoggerOutput
{
    Q_OBJECT

public:
    struct Line
    {
        int level = 0;
        QString text;
    };

    // Keeps up to limit + 1 lines (just the newest with a limit of 0 or less).
    explicit UpdaterLogCollector(int limit);

    // Oldest first. Safe while other threads log.
    QList<Line> lines() const;

    void write(const bvo::LogRecord& record) override;

signals:
    // Emitted on the logging thread after the line was stored.
    void newLog(int level, const QString& text);

private:
    mutable QMutex m_mutex;
    QList<Line> m_lines;
    const int m_limit;
};

} // namespace updater
} // namespace bvo
