#pragma once

#include <bvo/osmero/ozp/OsmeroPack.h>
#include <bvo/osmero/ozp/OsmeroPackFileReader.h>

#include <QByteArray>
#include <QFile>

// Decodes the entry `header` of the opened data file `data` block by block
// into `callback`, with `dictionary` (may be null) for a delta entry; false
// when it does not decode or check.
inline bool decodePackEntry(QFile& data, const bvo::osmero::OsmeroPack::Header& header,
                            bvo::osmero::OsmeroPackWriteCallback callback, void* userData, QIODevice* dictionary)
{
    bvo::osmero::OsmeroPackFileReader reader(header, callback, userData, dictionary);
    if (!data.seek(qint64(header.offset)) || !reader.init())
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint64 left = header.packedSize;
    while (left > 0) {
        const qint64 got = data.read(block.data(), qMin<qint64>(block.size(), qint64(left)));
        if (got <= 0 || !reader.decode(block.constData(), int(got)))
            return false;
        left -= quint64(got);
    }
    return reader.finalize();
}
