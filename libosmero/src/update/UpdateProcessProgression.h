#pragma once

#include <bvo/osmero/Progress.h>

#include "update/UpdateOperation.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPair>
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
//
// Fetching (the download pool's work) and placing files (the work pool's)
// run side by side at paces of their own: a unit of one says nothing of the
// time a unit of the other takes. Each kind's pace is measured on the ticks
// it progressed; the units reported weigh a placing unit by its time in
// fetching units, and the time left is that of the kind that ends last.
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
    // What a placing unit weighs in fetching units: 1 until both kinds of
    // work have progressed.
    double placingWeight() const { return m_weight[Placing]; }
    // The engine's report of the whole update at `speed` (bytes per second)
    // and of each group that a script declared and the queue numbered. Its
    // sizes for the whole update count every byte reported, also since the
    // last tick.
    Progress report(double speed, const QList<QSharedPointer<UpdateGroup>>& groups) const;

public slots:
    // Resets everything and starts the estimate timer.
    void start();
    // Records one operation's report; null is ignored.
    void update(bvo::osmero::UpdateOperationPtr operation);
    void update(bvo::osmero::UpdateOperation* operation);
    // Records the last report of an operation that has ended, then forgets
    // the operation and keeps only its work in the totals: one entry a file
    // would be held to the end of the run else.
    void ended(bvo::osmero::UpdateOperation* operation);
    // Operations not made yet count `units` in `group`'s total until they
    // are recorded themselves.
    void setLaterUnits(int group, quint64 units);

signals:
    // After each estimate tick: the estimates may have moved even when no
    // operation reported (files placed report only as they end).
    void estimated();

private slots:
    void updateEta();

private:
    // Download types fetch, every other type places, removes or runs.
    enum Kind { Fetching, Placing, KindCount };

    struct Units
    {
        quint64 total = 0;
        quint64 current = 0;
        // Progress reported since the last tick; negative when an operation
        // went back.
        qint64 pending = 0;
    };

    struct OperationProgress
    {
        Kind kind = Fetching;
        UpdateOperation::Progress progress;
    };

    struct GroupProgression
    {
        Units units[KindCount];
        quint64 totalSize = 0;
        quint64 currentSize = 0;
        double estimate = -1.0;
        qint64 pendingSize = 0;
        quint64 laterUnits = 0; // of operations not made yet, in units[Placing].total
        QHash<UpdateOperation::Id, OperationProgress> operations;
        // Generated operations that have made no progress yet.
        QSet<UpdateOperation::Id> pendingGeneratedOps;
    };

    // One kind's work over the whole update, and its pace.
    struct Pace
    {
        quint64 total = 0;
        quint64 current = 0;
        double busyMs = 0; // the ticks on which it progressed
        // (busy ms, current units) from its start (0, 0) and at its
        // progressing ticks, oldest first, spanning about PaceWindowMs of
        // busy time.
        QList<QPair<double, quint64>> samples;
        // Units per busy ms over the last samples; 0 when unknown.
        double recentRate() const;
    };

    void init();
    static void subtract(GroupProgression& group, const OperationProgress& operation);
    qint64 elapsedMS() const;
    quint64 weighted(const Units (&units)[KindCount], quint64 Units::*field) const;
    // The whole update's value for group -1, else the group's (0 for a
    // group never reported).
    quint64 units(int group, quint64 whole, quint64 Units::*field) const;
    quint64 size(int group, quint64 whole, quint64 GroupProgression::*field) const;
    void measurePaces(const qint64 (&tickUnits)[KindCount], double period);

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
    Pace m_paces[KindCount];
    double m_weight[KindCount] = {1.0, 1.0};
};

} // namespace osmero
} // namespace bvo
