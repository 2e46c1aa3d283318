#pragma once

#include <bvo/osmero/FileSignature.h>

#include "update/FileSignatureSized.h"
#include "update/UpdateOperation.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QSharedPointer>

namespace bvo {
namespace osmero {

// Produces resources the caches lack. The operation queue asks it what it
// can deliver, at what cost and with which prerequisites, records what it
// chose, and then has it make one operation for the recorded outputs.
class UpdateOperationGenerator : public QObject
{
public:
    using QObject::QObject;
    ~UpdateOperationGenerator() override = default;

    // Forgets every recorded request.
    virtual void reset() = 0;
    // One new operation producing the recorded outputs; null when nothing
    // is recorded.
    virtual QSharedPointer<UpdateOperation> createOperation() = 0;
    // Adds to `outputs` each of `requested` it can produce, sized with the
    // bytes it costs, and returns what must be obtained first (each sized
    // with the cost of the output that needs it). With `queryOnly` nothing
    // is recorded; otherwise the requests are kept for createOperation().
    virtual QSet<FileSignatureSized> updateRequestedOuputs(const QSet<FileSignature>& requested,
                                                          QSet<FileSignatureSized>& outputs, bool queryOnly) = 0;
    // Appends every signature it can produce and returns true, so that it
    // is asked about those only; false when it can not tell, and then it is
    // asked about everything.
    virtual bool listOutputs(QList<FileSignature>& outputs) const
    {
        Q_UNUSED(outputs)
        return false;
    }
};

} // namespace osmero
} // namespace bvo
