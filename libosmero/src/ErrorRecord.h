#pragma once

#include <bvo/osmero/OsmeroError.h>

#include <QMutex>
#include <QString>

namespace bvo {
namespace osmero {

// The engine's one error record: written by the root's thread and by
// workers, read by the host. Each call takes the record's lock.
class ErrorRecord
{
public:
    OsmeroError get() const;
    bool isSet() const;
    // Records `message` as the error, with `values` added to the ones
    // attached earlier. The cause (CauseValue, with its NetworkErrorValue)
    // is the first failure's: the first non-empty one given, or the message
    // of the failure a later error replaces; later causes are dropped. So
    // is what to do (HintValue), given with or without a cause.
    // Returns a copy of the record as it stands after this call.
    OsmeroError set(OsmeroError::UpdateErrorType type, const QString& message, const OsmeroError::Values& values);
    // A run starts with no error: an earlier run's says nothing about it.
    void clear();

private:
    mutable QMutex m_mutex;
    OsmeroError m_error;
};

} // namespace osmero
} // namespace bvo
