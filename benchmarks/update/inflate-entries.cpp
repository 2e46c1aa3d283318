// inflate-entries PATCH.zip DATA_DIR: what a plain download must still do
// with the data files of a patch (raw entries only, as in an install from
// nothing): reads the pack header files (".ozph") in the patch archive and
// decodes every entry of DATA_DIR/<uuid>.ozpc, checking its CRC-32 or MD5.
// Prints the entries and bytes decoded; exit code 1 on any failure.
#include "PackEntryDecoder.h"

#include <bvo/osmero/ozp/OsmeroPackHeaderSerialisation.h>
#include <vornik/ZipCompression.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

using bvo::osmero::OsmeroPack;
using bvo::osmero::OsmeroPackHeaderSerialisation;

namespace {

bool count(const char*, int len, void* total)
{
    *static_cast<quint64*>(total) += quint64(len);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc != 3) {
        err << "usage: inflate-entries PATCH.zip DATA_DIR\n";
        return 2;
    }
    QFile archive(QString::fromLocal8Bit(argv[1]));
    bvo::ZipCompression zip;
    if (!archive.open(QIODevice::ReadOnly) || !zip.open(&archive, QIODevice::ReadOnly)) {
        err << "can not read " << archive.fileName() << "\n";
        return 1;
    }
    const QDir dataDir(QString::fromLocal8Bit(argv[2]));
    int entries = 0;
    quint64 total = 0;
    for (const bvo::ArchiveEntryPrivate& entry : zip.listEntries()) {
        QBuffer headerFile;
        headerFile.open(QIODevice::ReadWrite);
        QList<OsmeroPack::Header> headers;
        if (!zip.extract(entry, &headerFile)
            || !OsmeroPackHeaderSerialisation().unserialize(headerFile.data(), headers)) {
            err << "bad header file " << entry.name << "\n";
            return 1;
        }
        QFile data(dataDir.filePath(entry.name.chopped(5) + QStringLiteral(".ozpc")));
        if (!data.open(QIODevice::ReadOnly)) {
            err << "can not read " << data.fileName() << "\n";
            return 1;
        }
        for (const OsmeroPack::Header& header : headers) {
            if (!decodePackEntry(data, header, &count, &total, nullptr)) {
                err << "can not decode " << header.path << "\n";
                return 1;
            }
            ++entries;
        }
    }
    QTextStream(stdout) << entries << " entries, " << total << " bytes\n";
    return 0;
}
