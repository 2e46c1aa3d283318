#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ozp/OsmeroPack.h>

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

class QIODevice;

namespace bvo {
namespace osmero {

class AbstractOsmeroPackStream;

// Receives decoded bytes; returning false stops the decoding.
using OsmeroPackWriteCallback = bool (*)(const char* data, int len, void* userData);

// Decodes one pack entry: packed bytes go in through decode() in blocks of
// any size, decoded bytes come out through the callback, and finalize()
// checks the result against the entry's CRC-32 (or MD5 when it has none).
// Initialised, fed, finalized and destroyed on one thread.
class OSMERO_EXPORT OsmeroPackFileReader
{
public:
    // The dictionary of a delta entry given as bytes; they must stay alive
    // as long as the reader.
    OsmeroPackFileReader(const OsmeroPack::Header& header, OsmeroPackWriteCallback callback,
                         void* userData, const QByteArray& dictionary);
    // The dictionary read (memory-mapped when it is a file) from a device
    // when a delta stage needs it; not owned, may be null.
    OsmeroPackFileReader(const OsmeroPack::Header& header, OsmeroPackWriteCallback callback,
                         void* userData, QIODevice* dictionaryDevice);
    ~OsmeroPackFileReader();

    OsmeroPackFileReader(const OsmeroPackFileReader&) = delete;
    OsmeroPackFileReader& operator=(const OsmeroPackFileReader&) = delete;

    // No CRC-32 or MD5 stage; only before init().
    void disableCheckSum();

    bool init();
    bool decode(const char* data, int len);
    bool finalize();

    bool isFinished() const;
    bool isSuccess() const;
    // Why init(), decode() or finalize() failed; empty when nothing did.
    QString errorString() const;

private:
    enum State { Created = 0, Decoding = 1, Succeeded = 2, Failed = 3 };

    bool buildChain();
    // Logs `reason` at level 5 and keeps it; always false.
    bool fail(const QString& reason);
    void append(const QSharedPointer<AbstractOsmeroPackStream>& stage,
                AbstractOsmeroPackStream*& tail);
    bool prepareDictionary();
    bool releaseDictionary();

    int m_state = Created;
    bool m_checkSum = true;
    OsmeroPack::Header m_header;
    OsmeroPackWriteCallback m_callback;
    void* m_userData;
    QSharedPointer<AbstractOsmeroPackStream> m_head;
    QIODevice* m_dictionaryDevice = nullptr; // not owned
    QByteArray m_dictionary;
    uchar* m_mapping = nullptr; // owned by m_dictionaryDevice's QFile until unmapped
    QString m_errorString;
};

} // namespace osmero
} // namespace bvo
