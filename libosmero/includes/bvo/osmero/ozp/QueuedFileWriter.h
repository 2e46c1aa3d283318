#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QObject>

#include <memory>

class QIODevice;

namespace bvo {
namespace osmero {

class QueuedFileWriterPrivate;

// Write-behind queue: callers hand over blocks for a device and go on; one
// background thread writes them in push order. flush() blocks until a
// device's blocks are on it. A device handed over must not be written by
// anyone else, and must be usable from the writing thread, until flushed.
class OSMERO_EXPORT QueuedFileWriter : public QObject
{
    Q_OBJECT

public:
    explicit QueuedFileWriter(QObject* parent = nullptr);
    // Stops the writing thread; blocks still queued are discarded unwritten.
    ~QueuedFileWriter() override;

    // The process-wide writer, created on first use.
    static QueuedFileWriter* instance();

    // Queues a copy of the bytes; never writes on the caller's thread.
    void push(const char* data, unsigned long len, QIODevice* device);

    // Waits until every block queued for `device` is written, then forgets
    // the device. False when the device has nothing queued or a write failed
    // (its unwritten blocks are then discarded).
    bool flush(QIODevice* device);

signals:
    // Emitted on the writing thread, with the queue's lock held, each time
    // the queue of `device` runs empty: a receiver connected directly must
    // not call push() or flush().
    void finished(QIODevice* device);

private:
    std::unique_ptr<QueuedFileWriterPrivate> d;
};

} // namespace osmero
} // namespace bvo
