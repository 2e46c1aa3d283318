#pragma once

#include <QObject>
#include <QVariant>

namespace bvo {
namespace osmero {

class ElevatedOperation;

// Carries operations to a service and reports their results.
class AbstractOsmeroServiceController : public QObject
{
    Q_OBJECT

public:
    explicit AbstractOsmeroServiceController(QObject* parent = nullptr) : QObject(parent) {}

    // Sends the operation (not taken); false when it cannot be sent.
    virtual bool execute(ElevatedOperation* operation) = 0;

signals:
    // Once per finished operation.
    void operationFinished(int id, QVariant result);
    // The service is gone: no operation sent will finish any more.
    void serviceLost();
};

} // namespace osmero
} // namespace bvo
