#pragma once

#include <bvo/osmero/Progress.h>

#include "update/UpdateOperation.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSharedPointer>

class QTimer;

namespace bvo {
namespace osmero {

class UpdateGroup;

// Period of the estimate timer, in milliseconds.
constexpr double UPDATE_RATE_MS = 300.0;
// Weight of the previous instantaneous speed in the smoothed speed.
constexpr double SMOOTH_FACTOR = 0.0001;
// Weights of the measured progress and of the time-based progress in the
// smooth progress.
constexpr double SMOOTH_PROGRESS_WEIGHT = 1.0;
constexpr double SMOOTH_ETA_WEIGHT = 1.0;

// Folds the operations' progress reports into progress, sizes and units per
// update group and for the whole update (group -1), and estimates the time
// left and the transfer speed on a 300 ms tick. Lives on the update
// process's thread; reports arrive there through queued signals.
class UpdateProcessProgression : public QObject
{
    Q_OBJECT

public:
    UpdateProcessProgression();
    ~UpdateProcessProgression() override;

    // Forgets every operation that the queue generated and that has made no
    // progress yet (the queue rebuilt its operations).
    void removeGeneratedOps();

    // 0 to 1.
    double progress(int group) const;
    // The mean of the measured progress and of the share of the expected
    // total time already elapsed.
    double progressSmooth(int group) const;
    // Milliseconds left; -1 while there is no estimate.
    double eta(int group) const;
    quint64 totalSize(int group) const;
    quint64 currentSize(int group) const;
    quint64 totalUnits(int group) const;
    quint64 currentUnits(int group) const;
    // Bytes per second, smoothed; 0 before the first measurement.
    double speed() const;
    // The engine's report of the whole update at `speed` (bytes per second)
    // and of each group that a script declared and the queue numbered.
    Progress report(double speed, const QList<QSharedPointer<UpdateGroup>>& groups) const;

public slots:
    // Resets everything and starts the estimate timer.
    void start();
    // Records one operation's report; null is ignored.
    void update(bvo::osmero::UpdateOperationPtr operation);
    void update(bvo::osmero::UpdateOperation* operation);
    // Operations not made yet count `units` in `group`'s total until they
    // are recorded themselves.
    void setLaterUnits(int group, quint64 units);

private slots:
    void updateEta();

private:
    struct GroupProgression
    {
        quint64 totalUnits = 0;
        quint64 currentUnits = 0;
        quint64 totalSize = 0;
        quint64 currentSize = 0;
        double estimate = -1.0;
        // Progress reported since the last tick; negative when an operation
        // went back.
        qint64 pendingUnits = 0;
        qint64 pendingSize = 0;
        quint64 laterUnits = 0; // of operations not made yet, in totalUnits
        QHash<UpdateOperation::Id, UpdateOperation::Progress> operations;
        // Generated operations that have made no progress yet.
        QSet<UpdateOperation::Id> pendingGeneratedOps;
    };

    void init();
    static void subtract(GroupProgression& group, const UpdateOperation::Progress& progress);
    qint64 elapsedMS() const;
    // The whole update's value for group -1, else the group's field (0 for
    // a group never reported).
    quint64 counter(int group, quint64 whole, quint64 GroupProgression::*field) const;

    QTimer* m_timer; // child
    QElapsedTimer m_elapsed;
    QHash<int, GroupProgression> m_groups;
    int m_ticks = 0;
    quint64 m_totalSize = 0;
    quint64 m_currentSize = 0;
    quint64 m_totalUnits = 0;
    quint64 m_currentUnits = 0;
    double m_estimate = -1.0;
    bool m_estimateAvailable = false;
    double m_lastSpeed = -1.0;   // bytes per millisecond
    double m_smoothSpeed = 0.0;  // bytes per millisecond
    quint64 m_progressTime = 0;  // milliseconds
};

} // namespace osmero
} // namespace bvo
