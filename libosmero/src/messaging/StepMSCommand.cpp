/*
 * Sends a step as its enumerator name and reads it back, both through the enum's meta-object, so
 * the message holds a name and not a number.
 */
#include "messaging/StepMSCommand.h"

#include <QMetaEnum>

namespace bvo {
namespace osmero {

namespace {
QMetaEnum steps()
{
    return QMetaEnum::fromType<OsmeroGlobalNS::Step>();
}
} // namespace

StepMSCommand::StepMSCommand() : AbstractOsmeroMSCommand("STEP")
{
}

StepMSCommand::StepMSCommand(OsmeroGlobalNS::Step step) : AbstractOsmeroMSCommand("STEP"), m_step(step)
{
}

bool StepMSCommand::parse(const QVariantMap& message)
{
    const QString text = message.value(QStringLiteral("step")).toString();
    const QMetaEnum names = steps();
    // The whole name has to match, so a mere prefix of one is refused.
    for (int i = 0; i < names.keyCount(); ++i) {
        if (text.compare(QLatin1String(names.key(i)), Qt::CaseInsensitive) == 0) {
            m_step = names.value(i);
            return true;
        }
    }
    // Replaces the step of an earlier message, so a refused one cannot leave the old value
    // readable.
    m_step = -1;
    return false;
}

QByteArray StepMSCommand::build() const
{
    QVariantMap fields;
    // A value that is no step has no name: its receiver refuses the message.
    fields.insert(QStringLiteral("step"), QString::fromLatin1(steps().valueToKey(m_step)));
    return variant_to_message(fields);
}

} // namespace osmero
} // namespace bvo
