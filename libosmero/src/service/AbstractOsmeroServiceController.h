#pragma once

#include <QObject>
#include <QString>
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
    // Once per finished operation; `refusal` says why the service refused
    // it, when it did.
    void operationFinished(int id, QVariant result, QString refusal = QString());
    // The service is gone: no operation sent will finish any more.
    void serviceLost();
};

} // namespace osmero
} // namespace bvo
