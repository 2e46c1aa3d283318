#pragma once

#include <QThread>

namespace bvo {
namespace osmero {

class QueuedFileWriterPrivate;

// The writing thread of QueuedFileWriter.
class QueuedFileConsumer : public QThread
{
    Q_OBJECT

public:
    explicit QueuedFileConsumer(QueuedFileWriterPrivate* d);

protected:
    void run() override;

private:
    QueuedFileWriterPrivate* d; // not owned: the writer's state outlives this thread
};

} // namespace osmero
} // namespace bvo
