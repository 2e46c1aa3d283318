/*
 * Turns the reports of single operations into totals, weights and estimates, in two steps. A
 * report changes its group's totals at once, while the work done is only gathered as pending. A
 * timer tick then folds the pending work into the groups, measures the pace of each kind and
 * derives the whole update's sums, time left and speed. The getters for the whole update therefore
 * show the state of the last tick, and report() adds the pending bytes itself. start() must come
 * before the reports of a run, since it clears all groups.
 */
#include "update/UpdateProcessProgression.h"

#include "update/UpdateGroup.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace bvo {
namespace osmero {

namespace {

// The busy time over which a kind's recent pace is measured.
const double PaceWindowMs = 5000.0;

// Adds a signed amount to an unsigned counter, never below 0.
quint64 add(quint64 counter, qint64 amount)
{
    // A decrease larger than the counter gives 0: 5 with -8 yields 0, not a huge wrapped number.
    if (amount < 0 && quint64(-amount) > counter)
        return 0;
    // A negative amount converts to its value modulo 2^64, so the unsigned sum wraps back to the
    // right result: 10 with -3 gives 7.
    return counter + quint64(amount);
}

} // namespace

UpdateProcessProgression::UpdateProcessProgression() : m_timer(new QTimer(this))
{
    // The estimates are refreshed before the signal goes out, so a slot that reads them directly
    // gets this tick's values.
    connect(m_timer, &QTimer::timeout, this, [this] {
        updateEta();
        emit estimated();
    });
    init();
}

UpdateProcessProgression::~UpdateProcessProgression() = default;

void UpdateProcessProgression::init()
{
    // Negative values mark what is not known yet: m_estimate and m_lastSpeed start at -1, so the
    // first measured speed is taken without smoothing.
    m_ticks = 0;
    m_estimate = -1.0;
    m_estimateAvailable = false;
    m_lastSpeed = -1.0;
    m_smoothSpeed = 0.0;
    m_groups.clear();
    for (int kind = 0; kind < KindCount; ++kind) {
        m_paces[kind] = Pace();
        m_weight[kind] = 1.0;
    }
    m_totalSize = m_currentSize = m_totalUnits = m_currentUnits = 0;
}

void UpdateProcessProgression::start()
{
    init();
    m_timer->start(int(UPDATE_RATE_MS));
    m_elapsed.start();
}

qint64 UpdateProcessProgression::elapsedMS() const
{
    // The clock is invalid until start() runs, and elapsed() has no meaning then.
    return m_elapsed.isValid() ? m_elapsed.elapsed() : 0;
}

// Takes an operation's last recorded report out of a group. Each amount is capped at what the
// group holds, because the counters are unsigned and the work done may still be pending, not yet
// in `current`.
void UpdateProcessProgression::subtract(GroupProgression& group, const OperationProgress& operation)
{
    const UpdateOperation::Progress& progress = operation.progress;
    Units& units = group.units[operation.kind];
    units.total -= std::min(units.total, progress.totalUnits);
    units.current -= std::min(units.current, progress.currentUnits);
    group.totalSize -= std::min(group.totalSize, progress.totalSize);
    group.currentSize -= std::min(group.currentSize, progress.currentSize);
}

void UpdateProcessProgression::update(UpdateOperationPtr operation)
{
    update(operation.data());
}

void UpdateProcessProgression::setLaterUnits(int groupId, quint64 units)
{
    // Only add-file operations are made later: they place files.
    GroupProgression& group = m_groups[groupId];
    // Replaces the previous announcement instead of adding to it: a total of 50 that includes 20
    // later units becomes 42 when 12 are announced.
    quint64& total = group.units[Placing].total;
    total = total - std::min(total, group.laterUnits) + units;
    group.laterUnits = units;
}

// An operation reports absolute values, so only the difference from its last recorded report is
// applied. An id the group does not know starts from a default report and counts in full. Totals
// move at once; work done waits in `pending` for the next tick, which needs the amount per tick to
// measure a pace.
void UpdateProcessProgression::update(UpdateOperation* operation)
{
    if (!operation)
        return;
    const UpdateOperation::Id id = operation->id();
    const int groupId = operation->updateGroup();
    GroupProgression& group = m_groups[groupId];
    const OperationProgress current{operation->isDownloadType() ? Fetching : Placing, operation->progress()};
    const UpdateOperation::Progress previous = group.operations.value(id).progress;
    // Membership follows each report: a generated operation leaves the set with its first unit
    // done, and removeGeneratedOps() then no longer drops it.
    if (operation->automaticallyGenerated() && current.progress.currentUnits == 0)
        group.pendingGeneratedOps.insert(id);
    else
        group.pendingGeneratedOps.remove(id);
    Units& units = group.units[current.kind];
    // The unsigned difference may wrap when a value shrinks; the cast to qint64 makes it negative
    // again, and add() handles the sign.
    units.total = add(units.total, qint64(current.progress.totalUnits - previous.totalUnits));
    group.totalSize = add(group.totalSize, qint64(current.progress.totalSize - previous.totalSize));
    units.pending += qint64(current.progress.currentUnits - previous.currentUnits);
    group.pendingSize += qint64(current.progress.currentSize - previous.currentSize);
    group.operations.insert(id, current);

    // An operation moved to another group leaves its old one.
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
        if (it.key() == groupId)
            continue;
        const auto entry = it->operations.find(id);
        if (entry == it->operations.end())
            continue;
        // The new group has already counted the whole report above, so the old group gives its
        // share back and the operation counts once.
        subtract(*it, *entry);
        it->operations.erase(entry);
        it->pendingGeneratedOps.remove(id);
    }
}

// The last report must be recorded before the entry goes, because update() needs the entry to find
// the difference. A further report under the same id would count from zero again, so this has to
// be the operation's last one.
void UpdateProcessProgression::ended(UpdateOperation* operation)
{
    if (!operation)
        return;
    update(operation);
    GroupProgression& group = m_groups[operation->updateGroup()];
    group.operations.remove(operation->id());
    group.pendingGeneratedOps.remove(operation->id());
}

// Only the totals of these operations matter here, as none has a unit done. Taking them back keeps
// rebuilt operations from being counted twice.
void UpdateProcessProgression::removeGeneratedOps()
{
    for (GroupProgression& group : m_groups) {
        for (const UpdateOperation::Id id : qAsConst(group.pendingGeneratedOps)) {
            const auto entry = group.operations.find(id);
            if (entry == group.operations.end())
                continue;
            subtract(group, *entry);
            group.operations.erase(entry);
        }
        group.pendingGeneratedOps.clear();
    }
}

double UpdateProcessProgression::Pace::recentRate() const
{
    if (samples.size() < 2)
        return 0.0;
    const QPair<double, quint64>& last = samples.last();
    const QPair<double, quint64>& first = samples.first();
    const double span = last.first - first.first;
    return span > 0 && last.second > first.second ? double(last.second - first.second) / span : 0.0;
}

void UpdateProcessProgression::measurePaces(const qint64 (&tickUnits)[KindCount], double period)
{
    for (int kind = 0; kind < KindCount; ++kind) {
        Pace& pace = m_paces[kind];
        // A tick without gain adds neither a sample nor busy time, so a kind that idles does not
        // lose pace.
        if (tickUnits[kind] <= 0)
            continue;
        // Measured from the start of the kind's own work.
        if (pace.samples.isEmpty())
            pace.samples.append(qMakePair(0.0, quint64(0)));
        pace.busyMs += period;
        pace.samples.append(qMakePair(pace.busyMs, pace.current));
        // One sample older than the window stays as the point to measure
        // from.
        while (pace.samples.size() > 2 && pace.samples.at(1).first <= pace.busyMs - PaceWindowMs)
            pace.samples.removeFirst();
    }
    // A placing unit weighs the fetching units done in the same time, each
    // kind's time being its own average since the start: steadier than the
    // recent paces, so the percent does not sway with them.
    const Pace& fetching = m_paces[Fetching];
    const Pace& placing = m_paces[Placing];
    // For example, 10 units placed in 3000 ms take 300 ms each and 100 units fetched in 3000 ms
    // take 30 ms each, so a placing unit weighs 10. The conditions rule out a division by zero and
    // keep the former weight until both kinds have work done.
    if (fetching.current > 0 && fetching.busyMs > 0 && placing.current > 0 && placing.busyMs > 0)
        m_weight[Placing] = (placing.busyMs / double(placing.current)) / (fetching.busyMs / double(fetching.current));
}

// One estimate tick. The order matters: pending work is folded in first, the paces and the weight
// are measured from it, and the sums of the whole update then use the new weight.
void UpdateProcessProgression::updateEta()
{
    ++m_ticks;
    // The time since the last tick that saw progress.
    const double period = m_ticks * UPDATE_RATE_MS;
    qint64 tickUnits[KindCount] = {0, 0};
    qint64 tickBytes = 0;
    // Only the sums are rebuilt from the groups; the samples and busy time carry over from tick to
    // tick.
    for (Pace& pace : m_paces)
        pace.total = pace.current = 0;
    for (GroupProgression& group : m_groups) {
        bool progressed = false;
        for (int kind = 0; kind < KindCount; ++kind) {
            Units& units = group.units[kind];
            if (units.pending != 0) {
                progressed = true;
                units.current = add(units.current, units.pending);
                // Work done can exceed the announced total; raising the total keeps the progress
                // at 1 or below.
                units.total = std::max(units.total, units.current);
            }
            m_paces[kind].total += units.total;
            m_paces[kind].current += units.current;
            tickUnits[kind] += units.pending;
            units.pending = 0;
        }
        if (progressed) {
            group.currentSize = add(group.currentSize, group.pendingSize);
            group.totalSize = std::max(group.totalSize, group.currentSize);
        }
        tickBytes += group.pendingSize;
        group.pendingSize = 0;
    }
    // A kind whose work went back on balance has a negative count here and is left out of the
    // measurement.
    if (tickUnits[Fetching] > 0 || tickUnits[Placing] > 0)
        measurePaces(tickUnits, period);

    m_totalSize = m_currentSize = m_totalUnits = m_currentUnits = 0;
    for (const GroupProgression& group : qAsConst(m_groups)) {
        m_totalUnits += weighted(group.units, &Units::total);
        m_currentUnits += weighted(group.units, &Units::current);
        m_totalUnits = std::max(m_totalUnits, m_currentUnits);
        m_totalSize += group.totalSize;
        m_currentSize += group.currentSize;
        m_totalSize = std::max(m_totalSize, m_currentSize);
    }
    // A tick without progress keeps the last estimate and speed. It also leaves m_ticks as it is,
    // so the next period covers the pause: progress after two idle ticks is spread over 900 ms.
    if (m_currentUnits == 0 || (tickUnits[Fetching] <= 0 && tickUnits[Placing] <= 0) || m_totalUnits == 0)
        return;

    // The kinds run side by side: the update ends with the one that ends
    // last, each at its recent pace. A kind that has not begun has no pace
    // yet and waits for its first progress to count.
    m_estimate = 0.0;
    for (const Pace& pace : m_paces) {
        const double rate = pace.recentRate();
        // With 600 units left at 0.2 per ms and 50 left at 0.01 per ms, the kinds need 3000 and
        // 5000 ms, and the estimate is 5000. A finished kind adds nothing.
        if (pace.total > pace.current && rate > 0)
            m_estimate = std::max(m_estimate, double(pace.total - pace.current) / rate);
    }
    m_estimateAvailable = m_estimate > 0;
    for (GroupProgression& group : m_groups)
        group.estimate = double(weighted(group.units, &Units::total)) / double(m_totalUnits) * m_estimate;

    const double instantSpeed = double(tickBytes) / period;
    if (m_lastSpeed > 0)
        m_smoothSpeed = SMOOTH_FACTOR * m_lastSpeed + (1 - SMOOTH_FACTOR) * instantSpeed;
    else
        m_smoothSpeed = instantSpeed;
    m_lastSpeed = instantSpeed;
    m_ticks = 0;
}

double UpdateProcessProgression::progress(int group) const
{
    const quint64 total = totalUnits(group);
    return total == 0 ? 0.0 : double(currentUnits(group)) / double(total);
}

double UpdateProcessProgression::eta(int group) const
{
    if (group == -1)
        return m_estimateAvailable ? m_estimate : -1.0;
    const auto it = m_groups.constFind(group);
    return it == m_groups.constEnd() ? -1.0 : it->estimate;
}

// With 0.4 of the units done, 3000 ms elapsed and 2000 ms left, the time share is 3000 / 5000 =
// 0.6 and the result 0.5. The elapsed time counts from start(), for a single group too.
double UpdateProcessProgression::progressSmooth(int group) const
{
    const double expectedTotal = eta(group) + double(elapsedMS());
    if (expectedTotal == 0)
        return 0.0;
    const double elapsed = double(elapsedMS());
    return (progress(group) * SMOOTH_PROGRESS_WEIGHT + elapsed / expectedTotal * SMOOTH_ETA_WEIGHT)
           / (SMOOTH_PROGRESS_WEIGHT + SMOOTH_ETA_WEIGHT);
}

// Expresses both kinds in fetching units, whose weight stays 1: 100 fetching and 10 placing units
// at a weight of 2.5 give 125. Rounding comes after the sum, so fractions of the two kinds are not
// lost separately. The same counters can give another result once the weight changes.
quint64 UpdateProcessProgression::weighted(const Units (&units)[KindCount], quint64 Units::*field) const
{
    double sum = 0;
    for (int kind = 0; kind < KindCount; ++kind)
        sum += double(units[kind].*field) * m_weight[kind];
    return quint64(std::llround(sum));
}

// `whole` is the sum stored at the last tick, whereas a group's value is computed from its
// counters at the time of the call.
quint64 UpdateProcessProgression::units(int group, quint64 whole, quint64 Units::*field) const
{
    if (group == -1)
        return whole;
    const auto it = m_groups.constFind(group);
    return it == m_groups.constEnd() ? 0 : weighted(it->units, field);
}

quint64 UpdateProcessProgression::size(int group, quint64 whole, quint64 GroupProgression::*field) const
{
    if (group == -1)
        return whole;
    const auto it = m_groups.constFind(group);
    return it == m_groups.constEnd() ? 0 : (*it).*field;
}

quint64 UpdateProcessProgression::totalSize(int group) const
{
    return size(group, m_totalSize, &GroupProgression::totalSize);
}

quint64 UpdateProcessProgression::currentSize(int group) const
{
    return size(group, m_currentSize, &GroupProgression::currentSize);
}

quint64 UpdateProcessProgression::totalUnits(int group) const
{
    return units(group, m_totalUnits, &Units::total);
}

quint64 UpdateProcessProgression::currentUnits(int group) const
{
    return units(group, m_currentUnits, &Units::current);
}

double UpdateProcessProgression::speed() const
{
    // The speed is held in bytes per millisecond.
    return 1000.0 * m_smoothSpeed;
}

Progress UpdateProcessProgression::report(double speed, const QList<QSharedPointer<UpdateGroup>>& groups) const
{
    Progress report;
    report.setSmoothProgress(progressSmooth(-1));
    report.setUnits(totalUnits(-1), currentUnits(-1));
    report.setEta(eta(-1));
    report.setSpeed(speed);
    // The bytes reported so far, not those of the last tick: a fetch that
    // ends between two ticks (several quick ranges) counts whole.
    quint64 total = 0;
    quint64 current = 0;
    for (const GroupProgression& group : m_groups) {
        total += group.totalSize;
        // The pending bytes are added to a copy; the group keeps them for the next tick, which
        // needs them for the speed.
        current += add(group.currentSize, group.pendingSize);
    }
    report.setCurrentSize(current);
    // The pending bytes may carry the work done past the announced total, which only a tick
    // raises, so the same rule is applied here.
    report.setTotalSize(std::max(total, current));
    report.setStep(OsmeroGlobalNS::Updating);
    for (const QSharedPointer<UpdateGroup>& group : groups) {
        const int id = group->id();
        // A negative id means the group has no number, and -1 would read the whole update's
        // values.
        if (id < 0)
            continue;
        report.setGroupProgress(id, progressSmooth(id), eta(id), totalUnits(id), currentUnits(id), totalSize(id),
                                currentSize(id));
        report.setGroupLabel(id, group->label());
        if (group->isComplete())
            report.setGroupCompleted(id, true);
    }
    return report;
}

} // namespace osmero
} // namespace bvo
