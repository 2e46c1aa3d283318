/*
 * Puts a signal on top of OsmeroPackFileReader: blocks go in through decode(), and finished()
 * reports a failed block at once or, at the end, the result of finalize().
 */
#include <bvo/osmero/ozp/OsmeroPackAsyncFileReader.h>

namespace bvo {
namespace osmero {

// The device becomes the callback's user data. The dictionary device is null, so init() fails for
// an entry that needs a delta dictionary.
OsmeroPackAsyncFileReader::OsmeroPackAsyncFileReader(const OsmeroPack::Header& header,
                                                     OsmeroPackWriteCallback callback,
                                                     QIODevice* device, QObject* parent)
    : QObject(parent)
    , m_reader(header, callback, device, static_cast<QIODevice*>(nullptr))
{
}

bool OsmeroPackAsyncFileReader::init()
{
    return m_reader.init();
}

bool OsmeroPackAsyncFileReader::isFinished() const
{
    return m_reader.isFinished();
}

bool OsmeroPackAsyncFileReader::isSuccess() const
{
    return m_reader.isSuccess();
}

void OsmeroPackAsyncFileReader::decode(Buffer data, BufferSize size)
{
    // Blocks that still arrive after a failure are dropped, so they raise no further
    // finished(false).
    if (m_reader.isFinished())
        return;
    if (!m_reader.decode(data, size))
        emit finished(false);
}

void OsmeroPackAsyncFileReader::finalize()
{
    emit finished(m_reader.finalize());
}

} // namespace osmero
} // namespace bvo
