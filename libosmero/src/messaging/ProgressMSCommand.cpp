/*
 * Carries a complete progress snapshot, the overall figures and a list of groups, in a PROGRESS
 * message. build() reads the figures out of a Progress into nested maps, and parse() builds a new
 * Progress from such maps. Each message stands alone: nothing from an earlier one is merged in.
 */
#include "messaging/ProgressMSCommand.h"

namespace bvo {
namespace osmero {

namespace {
double unitsRatio(quint64 current, quint64 total)
{
    // A total of 0 gives 0 instead of a division by zero; 3 of 4 units give 0.75. Converting
    // before dividing avoids integer division, which would give 0 for 3 of 4.
    return total == 0 ? 0.0 : double(current) / double(total);
}
} // namespace

ProgressMSCommand::ProgressMSCommand() : AbstractOsmeroMSCommand("PROGRESS")
{
}

ProgressMSCommand::ProgressMSCommand(const Progress& progress)
    : AbstractOsmeroMSCommand("PROGRESS"), m_progress(progress)
{
}

bool ProgressMSCommand::parse(const QVariantMap& message)
{
    // Missing or unreadable fields become 0 or an empty text, as parse() refuses nothing.
    Progress progress(message.value(QStringLiteral("progress")).toDouble());
    progress.setSmoothProgress(message.value(QStringLiteral("smooth")).toDouble());
    progress.setEta(message.value(QStringLiteral("eta")).toDouble());
    progress.setSpeed(message.value(QStringLiteral("speed")).toDouble());
    progress.setTotalSize(message.value(QStringLiteral("totalSize")).toULongLong());
    progress.setCurrentSize(message.value(QStringLiteral("currentSize")).toULongLong());
    progress.setMessage(message.value(QStringLiteral("message")).toString());
    const QVariantList groups = message.value(QStringLiteral("groups")).toList();
    for (const QVariant& element : groups) {
        const QVariantMap group = element.toMap();
        // An element without an id reads as id 0 and so addresses group 0.
        const int id = group.value(QStringLiteral("id")).toInt();
        // The arguments go by position, units before sizes and total before current; the four
        // counts share one type, so the compiler would not notice a swap.
        progress.setGroupProgress(id, group.value(QStringLiteral("smooth")).toDouble(),
                                  group.value(QStringLiteral("eta")).toDouble(),
                                  group.value(QStringLiteral("totalUnits")).toULongLong(),
                                  group.value(QStringLiteral("currentUnits")).toULongLong(),
                                  group.value(QStringLiteral("totalSize")).toULongLong(),
                                  group.value(QStringLiteral("currentSize")).toULongLong());
        progress.setGroupLabel(id, group.value(QStringLiteral("label")).toString());
        progress.setGroupCompleted(id, group.value(QStringLiteral("completed")).toBool());
    }
    // The result is assigned once complete, which replaces the former value together with its
    // groups.
    m_progress = progress;
    return true;
}

QByteArray ProgressMSCommand::build() const
{
    QVariantMap fields;
    // The argument -1 asks for the overall figure instead of that of a numbered group.
    fields.insert(QStringLiteral("progress"), m_progress.progress(-1));
    fields.insert(QStringLiteral("message"), m_progress.message());
    fields.insert(QStringLiteral("smooth"), m_progress.smooth(-1));
    fields.insert(QStringLiteral("eta"), m_progress.eta(-1));
    fields.insert(QStringLiteral("speed"), m_progress.speed());
    fields.insert(QStringLiteral("totalSize"), m_progress.totalSize(-1));
    fields.insert(QStringLiteral("currentSize"), m_progress.currentSize(-1));
    QVariantList groups;
    // The local map keeps both iterators on the same container. QMap is ordered by key, so groups
    // are sent with ascending ids.
    const QMap<int, Progress::GrpProgressData> all = m_progress.groups();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        // Negative keys are not sent as groups; the overall figures, read with -1 above, travel as
        // top-level fields.
        if (it.key() < 0)
            continue;
        const Progress::GrpProgressData& data = it.value();
        QVariantMap group;
        group.insert(QStringLiteral("id"), it.key());
        group.insert(QStringLiteral("label"), data.label);
        group.insert(QStringLiteral("completed"), data.completed);
        group.insert(QStringLiteral("smooth"), data.smooth);
        group.insert(QStringLiteral("eta"), data.eta);
        group.insert(QStringLiteral("totalSize"), data.totalSize);
        group.insert(QStringLiteral("currentSize"), data.currentSize);
        group.insert(QStringLiteral("totalUnits"), data.totalUnits);
        group.insert(QStringLiteral("currentUnits"), data.currentUnits);
        // This ratio is derived for the receiver's convenience; parse() does not read it and
        // relies on the two unit counts instead.
        group.insert(QStringLiteral("progress"), unitsRatio(data.currentUnits, data.totalUnits));
        groups.append(group);
    }
    fields.insert(QStringLiteral("groups"), groups);
    return variant_to_message(fields);
}

} // namespace osmero
} // namespace bvo
