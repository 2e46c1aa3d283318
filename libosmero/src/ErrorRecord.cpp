#include "ErrorRecord.h"

#include <QMutexLocker>

namespace bvo {
namespace osmero {

OsmeroError ErrorRecord::get() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

bool ErrorRecord::isSet() const
{
    QMutexLocker lock(&m_mutex);
    return m_error != OsmeroError::NoError;
}

OsmeroError ErrorRecord::set(OsmeroError::UpdateErrorType type, const QString& message,
                             const OsmeroError::Values& values)
{
    QMutexLocker lock(&m_mutex);
    // The run's first failure says why it failed: the cause it gives, or,
    // once a later error replaces its message, that message. A later, vaguer
    // error never replaces the cause.
    QString earlier;
    const bool causeKnown = m_error.get(OsmeroError::CauseValue).isValid();
    if (!causeKnown && m_error != OsmeroError::NoError && m_error.message() != message)
        earlier = m_error.message();
    const bool causeTaken = causeKnown || !earlier.isEmpty();
    m_error.set(type, message);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const bool aboutCause = it.key() == OsmeroError::CauseValue || it.key() == OsmeroError::NetworkErrorValue;
        if (aboutCause && (causeTaken || values.value(OsmeroError::CauseValue).toString().isEmpty()))
            continue;
        // What to do is the first failure's too, even where its message
        // says the cause (a plan's refusals).
        if (it.key() == OsmeroError::HintValue && causeTaken)
            continue;
        m_error.set(it.key(), it.value());
    }
    if (!earlier.isEmpty())
        m_error.set(OsmeroError::CauseValue, earlier);
    return m_error;
}

void ErrorRecord::clear()
{
    QMutexLocker lock(&m_mutex);
    m_error = OsmeroError();
}

} // namespace osmero
} // namespace bvo
