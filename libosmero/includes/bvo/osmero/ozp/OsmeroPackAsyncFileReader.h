#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ozp/OsmeroPackFileReader.h>

#include <QObject>

class QIODevice;

namespace bvo {
namespace osmero {

// Parameter types of the decode slot, named for queued connections.
typedef const char* Buffer;
typedef int BufferSize;

// Drives an OsmeroPackFileReader through slots and reports the outcome by
// a signal. Has no dictionary: delta entries fail.
class OSMERO_EXPORT OsmeroPackAsyncFileReader : public QObject
{
    Q_OBJECT

public:
    // `device` is handed to the callback as its user data; not owned.
    OsmeroPackAsyncFileReader(const OsmeroPack::Header& header, OsmeroPackWriteCallback callback,
                              QIODevice* device, QObject* parent = nullptr);

    bool init();
    bool isFinished() const;
    bool isSuccess() const;

public slots:
    void decode(Buffer data, BufferSize size);
    void finalize();

signals:
    void finished(bool success);

private:
    OsmeroPackFileReader m_reader;
};

} // namespace osmero
} // namespace bvo
