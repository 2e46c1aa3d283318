#include "update/UpdateProcessProgression.h"

#include "update/UpdateGroup.h"

#include <QTimer>

#include <algorithm>

namespace bvo {
namespace osmero {

namespace {

// Adds a signed amount to an unsigned counter, never below 0.
quint64 add(quint64 counter, qint64 amount)
{
    if (amount < 0 && quint64(-amount) > counter)
        return 0;
    return counter + quint64(amount);
}

} // namespace

UpdateProcessProgression::UpdateProcessProgression() : m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &UpdateProcessProgression::updateEta);
    init();
}

UpdateProcessProgression::~UpdateProcessProgression() = default;

void UpdateProcessProgression::init()
{
    m_ticks = 0;
    m_estimate = -1.0;
    m_estimateAvailable = false;
    m_lastSpeed = -1.0;
    m_smoothSpeed = 0.0;
    m_groups.clear();
    m_progressTime = 0;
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
    return m_elapsed.isValid() ? m_elapsed.elapsed() : 0;
}

void UpdateProcessProgression::subtract(GroupProgression& group, const UpdateOperation::Progress& progress)
{
    group.totalUnits -= std::min(group.totalUnits, progress.totalUnits);
    group.currentUnits -= std::min(group.currentUnits, progress.currentUnits);
    group.totalSize -= std::min(group.totalSize, progress.totalSize);
    group.currentSize -= std::min(group.currentSize, progress.currentSize);
}

void UpdateProcessProgression::update(UpdateOperationPtr operation)
{
    update(operation.data());
}

void UpdateProcessProgression::setLaterUnits(int groupId, quint64 units)
{
    GroupProgression& group = m_groups[groupId];
    group.totalUnits = group.totalUnits - std::min(group.totalUnits, group.laterUnits) + units;
    group.laterUnits = units;
}

void UpdateProcessProgression::update(UpdateOperation* operation)
{
    if (!operation)
        return;
    const UpdateOperation::Id id = operation->id();
    const int groupId = operation->updateGroup();
    GroupProgression& group = m_groups[groupId];
    const UpdateOperation::Progress previous = group.operations.value(id);
    const UpdateOperation::Progress current = operation->progress();
    if (operation->automaticallyGenerated() && current.currentUnits == 0)
        group.pendingGeneratedOps.insert(id);
    else
        group.pendingGeneratedOps.remove(id);
    group.totalUnits = add(group.totalUnits, qint64(current.totalUnits - previous.totalUnits));
    group.totalSize = add(group.totalSize, qint64(current.totalSize - previous.totalSize));
    group.pendingUnits += qint64(current.currentUnits - previous.currentUnits);
    group.pendingSize += qint64(current.currentSize - previous.currentSize);
    group.operations.insert(id, current);

    // An operation moved to another group leaves its old one.
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
        if (it.key() == groupId)
            continue;
        const auto entry = it->operations.find(id);
        if (entry == it->operations.end())
            continue;
        subtract(*it, *entry);
        it->operations.erase(entry);
        it->pendingGeneratedOps.remove(id);
    }
}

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

void UpdateProcessProgression::updateEta()
{
    ++m_ticks;
    // The time since the last tick that saw progress.
    const double period = m_ticks * UPDATE_RATE_MS;
    m_totalSize = m_currentSize = m_totalUnits = m_currentUnits = 0;
    qint64 tickUnits = 0;
    qint64 tickBytes = 0;
    for (GroupProgression& group : m_groups) {
        if (group.pendingUnits != 0) {
            group.currentUnits = add(group.currentUnits, group.pendingUnits);
            group.currentSize = add(group.currentSize, group.pendingSize);
            group.totalUnits = std::max(group.totalUnits, group.currentUnits);
            group.totalSize = std::max(group.totalSize, group.currentSize);
        }
        m_totalUnits += group.totalUnits;
        m_currentUnits += group.currentUnits;
        m_totalUnits = std::max(m_totalUnits, m_currentUnits);
        m_totalSize += group.totalSize;
        m_currentSize += group.currentSize;
        m_totalSize = std::max(m_totalSize, m_currentSize);
        tickUnits += group.pendingUnits;
        tickBytes += group.pendingSize;
        group.pendingUnits = 0;
        group.pendingSize = 0;
    }
    if (m_currentUnits == 0 || tickUnits <= 0 || m_totalUnits == 0)
        return;

    m_progressTime = quint64(double(m_progressTime) + double(tickUnits) * (period / double(tickUnits)));
    m_estimate = double(m_progressTime) * double(m_totalUnits - m_currentUnits) / double(m_currentUnits);
    m_estimateAvailable = m_estimate > 0;
    for (GroupProgression& group : m_groups)
        group.estimate = double(group.totalUnits) / double(m_totalUnits) * m_estimate;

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

double UpdateProcessProgression::progressSmooth(int group) const
{
    const double expectedTotal = eta(group) + double(elapsedMS());
    if (expectedTotal == 0)
        return 0.0;
    const double elapsed = double(elapsedMS());
    return (progress(group) * SMOOTH_PROGRESS_WEIGHT + elapsed / expectedTotal * SMOOTH_ETA_WEIGHT)
           / (SMOOTH_PROGRESS_WEIGHT + SMOOTH_ETA_WEIGHT);
}

quint64 UpdateProcessProgression::counter(int group, quint64 whole, quint64 GroupProgression::*field) const
{
    if (group == -1)
        return whole;
    const auto it = m_groups.constFind(group);
    return it == m_groups.constEnd() ? 0 : (*it).*field;
}

quint64 UpdateProcessProgression::totalSize(int group) const
{
    return counter(group, m_totalSize, &GroupProgression::totalSize);
}

quint64 UpdateProcessProgression::currentSize(int group) const
{
    return counter(group, m_currentSize, &GroupProgression::currentSize);
}

quint64 UpdateProcessProgression::totalUnits(int group) const
{
    return counter(group, m_totalUnits, &GroupProgression::totalUnits);
}

quint64 UpdateProcessProgression::currentUnits(int group) const
{
    return counter(group, m_currentUnits, &GroupProgression::currentUnits);
}

double UpdateProcessProgression::speed() const
{
    return 1000.0 * m_smoothSpeed;
}

Progress UpdateProcessProgression::report(double speed, const QList<QSharedPointer<UpdateGroup>>& groups) const
{
    Progress report;
    report.setSmoothProgress(progressSmooth(-1));
    report.setUnits(totalUnits(-1), currentUnits(-1));
    report.setEta(eta(-1));
    report.setSpeed(speed);
    report.setCurrentSize(currentSize(-1));
    report.setTotalSize(totalSize(-1));
    report.setStep(OsmeroGlobalNS::Updating);
    for (const QSharedPointer<UpdateGroup>& group : groups) {
        const int id = group->id();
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
