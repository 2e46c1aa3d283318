// Content-pack benchmark: packs the files of V2 (raw deflate, and deltas
// against V1), extracts them again and checks every byte, then does the
// same per file with xdelta3 (encode, decode) and gzip (compress,
// decompress), and prints sizes and times side by side.
//
// Run:  packs-bench V1_DIR V2_DIR WORK_DIR
//   or: benchmarks/packs/run-benchmark.sh BUILD/bin/packs-bench [SIZE_MIB]
// (the script generates the directory pair). xdelta3 and gzip run as one
// process per file, so their times include process start-up.

#include "PackEntryDecoder.h"

#include <bvo/osmero/ozp/OsmeroPackCreator.h>
#include <bvo/osmero/ozp/OsmeroPackHeaderSerialisation.h>

#include <vornik/VersionNumber.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>

using bvo::osmero::OsmeroPack;
using bvo::osmero::OsmeroPackCreator;
using bvo::osmero::OsmeroPackHeaderSerialisation;

namespace {

// What one method yields: its packed size in bytes, the two timings, and a flag that starts true
// and stays false once any step or the final comparison fails.
struct Measure
{
    QString name;
    qint64 bytes = 0;
    double createSeconds = 0;
    double extractSeconds = 0;
    bool ok = true;
};

// Paths of the files below root, at any depth, relative to it, so that one name serves in V1, V2
// and the output directories.
QStringList relativeFiles(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // QDirIterator promises no order; sorting gives each method and each run the same sequence of
    // files.
    files.sort();
    return files;
}

QByteArray fileMd5(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return hash.result();
}

bool sameContent(const QString& a, const QString& b)
{
    // The cheap size check comes first, so files of different length are never read and hashed.
    return QFileInfo(a).size() == QFileInfo(b).size() && fileMd5(a) == fileMd5(b);
}

// Runs a program and blocks without a time limit until it ends. A program that can't start,
// crashes or exits with a nonzero code gives false. With stdoutPath set, its standard output goes
// to that file.
bool run(const QString& program, const QStringList& arguments, const QString& stdoutPath = QString())
{
    QProcess process;
    if (!stdoutPath.isEmpty())
        process.setStandardOutputFile(stdoutPath);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Output callback for decodePackEntry. The device comes back through a void pointer, so callers
// must pass an object whose QIODevice base sits at its own address, as QSaveFile's does. A short
// write counts as failure.
bool writeDevice(const char* data, int len, void* device)
{
    return static_cast<QIODevice*>(device)->write(data, len) == len;
}

// Decodes one entry of a data file into `target`, with the entry's earlier
// version as dictionary when it is a delta.
bool extractEntry(QFile& data, const OsmeroPack::Header& header, const QString& dictionaryPath,
                  const QString& target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile out(target);
    QFile dictionary(dictionaryPath);
    // QSaveFile puts the data in place only on commit, which is reached only after a successful
    // decode, so a failed entry leaves no partial target.
    return out.open(QIODevice::WriteOnly) && decodePackEntry(data, header, &writeDevice, &out, &dictionary)
           && out.commit();
}

// Times packing all files together, then extracting them, with the header parsing in the second
// figure.
Measure osmeroPacks(const QString& v1, const QString& v2, const QStringList& files,
                    const QString& work, bool delta)
{
    Measure m;
    m.name = delta ? "osmero delta" : "osmero raw";
    const QString packDir = work + (delta ? "/delta" : "/raw");
    // Output left by an earlier run could otherwise pass the comparison at the end.
    QDir(packDir).removeRecursively();

    QElapsedTimer timer;
    timer.start();
    OsmeroPackCreator creator;
    for (const QString& name : files) {
        const QString oldPath = v1 + "/" + name;
        // Even in a delta run, a file that V1 lacks has nothing to be a delta against and is added
        // the raw way.
        const int index = delta && QFile::exists(oldPath)
            ? creator.addFile({v2 + "/" + name, oldPath, name, QByteArray(), QByteArray(), 0})
            : creator.addFile({v2 + "/" + name, name, QByteArray(), 0});
        m.ok = m.ok && index >= 0;
    }
    const OsmeroPackCreator::Result result =
        creator.compress(packDir + "/pack", quint64(64) << 20, bvo::VersionNumber("2.0"));
    m.createSeconds = timer.nsecsElapsed() / 1e9;
    m.ok = m.ok && result;

    timer.restart();
    for (auto it = result.headers.begin(); it != result.headers.end(); ++it) {
        // The map's key is the path of a data file, its value the serialised headers. Both count:
        // 1000 bytes of data with 50 of headers add 1050.
        m.bytes += QFileInfo(it.key()).size() + it.value().size();
        QList<OsmeroPack::Header> headers;
        QFile data(it.key());
        if (!OsmeroPackHeaderSerialisation().unserialize(it.value(), headers)
            || !data.open(QIODevice::ReadOnly)) {
            m.ok = false;
            continue;
        }
        for (const OsmeroPack::Header& header : headers) {
            // Decided per entry, since a delta run holds raw entries too. The dictionary is found
            // in V1 under the entry's own path, the name given to addFile.
            const bool isDelta = header.algorithms.contains(OsmeroPack::OpenVcDiffCompression);
            // After the first failure the && skips the remaining entries, so the extract time of a
            // failed method means nothing.
            m.ok = m.ok
                && extractEntry(data, header, isDelta ? v1 + "/" + header.path : QString(),
                                packDir + "/out/" + header.path);
        }
    }
    m.extractSeconds = timer.nsecsElapsed() / 1e9;
    // The timer has been read by now, so hashing is in no figure.
    for (const QString& name : files)
        m.ok = m.ok && sameContent(v2 + "/" + name, packDir + "/out/" + name);
    return m;
}

// One process per file, as a patch made of per-file deltas would be.
Measure perFileTool(const QString& v1, const QString& v2, const QStringList& files,
                    const QString& work, bool xdelta)
{
    Measure m;
    m.name = xdelta ? "xdelta3" : "gzip -6";
    const QString dir = work + (xdelta ? "/xdelta3" : "/gzip");
    QDir(dir).removeRecursively();
    const QString program = xdelta ? "xdelta3" : "gzip";

    QElapsedTimer timer;
    timer.start();
    for (const QString& name : files) {
        const QString packed = dir + "/packed/" + name;
        QDir().mkpath(QFileInfo(packed).absolutePath());
        const QString oldPath = v1 + "/" + name;
        QStringList arguments{"-e", "-f"};
        // A file new in V2 is encoded without a source.
        if (QFile::exists(oldPath))
            arguments << "-s" << oldPath;
        // gzip writes to standard output with -c, which leaves the V2 file in place; these
        // arguments serve xdelta3 only.
        m.ok = m.ok
            && (xdelta ? run(program, arguments << v2 + "/" + name << packed)
                       : run(program, {"-6", "-c", v2 + "/" + name}, packed));
        m.bytes += QFileInfo(packed).size();
    }
    m.createSeconds = timer.nsecsElapsed() / 1e9;

    timer.restart();
    for (const QString& name : files) {
        const QString packed = dir + "/packed/" + name, out = dir + "/out/" + name;
        QDir().mkpath(QFileInfo(out).absolutePath());
        const QString oldPath = v1 + "/" + name;
        QStringList arguments{"-d", "-f"};
        // Decoding needs the very source used for encoding, so the same test on V1 is repeated
        // here.
        if (QFile::exists(oldPath))
            arguments << "-s" << oldPath;
        m.ok = m.ok
            && (xdelta ? run(program, arguments << packed << out)
                       : run(program, {"-d", "-c", packed}, out));
    }
    m.extractSeconds = timer.nsecsElapsed() / 1e9;
    for (const QString& name : files)
        m.ok = m.ok && sameContent(v2 + "/" + name, dir + "/out/" + name);
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: packs-bench V1_DIR V2_DIR WORK_DIR\n");
        return 2;
    }
    const QString v1 = QDir(args[1]).absolutePath(), v2 = QDir(args[2]).absolutePath(),
                  work = QDir(args[3]).absolutePath();
    // V2 alone sets the work: files found only in V1 are ignored.
    const QStringList files = relativeFiles(v2);
    qint64 total = 0;
    for (const QString& name : files)
        total += QFileInfo(v2 + "/" + name).size();

    // The order matters: the summary below takes index 1 as the delta result and compares it with
    // 0, 2 and 3.
    const QList<Measure> measures = {
        osmeroPacks(v1, v2, files, work, false), osmeroPacks(v1, v2, files, work, true),
        perFileTool(v1, v2, files, work, true), perFileTool(v1, v2, files, work, false)};

    QTextStream out(stdout);
    out << QString("%1 files, %2 bytes in version 2\n\n").arg(files.size()).arg(total);
    // Same widths as the rows below; a negative width aligns left.
    out << QString("%1 %2 %3 %4 %5  %6\n")
               .arg("method", -14).arg("bytes", 12).arg("size", 7).arg("create s", 9)
               .arg("extract s", 9).arg("check");
    for (const Measure& m : measures) {
        out << QString("%1 %2 %3 %4 %5  %6\n")
                   .arg(m.name, -14)
                   .arg(m.bytes, 12)
                   .arg(QString::number(100.0 * m.bytes / qMax<qint64>(total, 1), 'f', 1) + "%", 7)
                   .arg(m.createSeconds, 9, 'f', 3)
                   .arg(m.extractSeconds, 9, 'f', 3)
                   .arg(m.ok ? "identical" : "FAILED");
    }
    const Measure& delta = measures[1];
    out << "\nosmero delta against the others (size ratio, create time ratio, extract time ratio):\n";
    // Below 1 the delta pack wins: 300 bytes against 400 give 0.750.
    for (const Measure& m : {measures[0], measures[2], measures[3]}) {
        out << QString("  vs %1 %2 %3 %4\n")
                   .arg(m.name, -12)
                   .arg(double(delta.bytes) / qMax<qint64>(m.bytes, 1), 6, 'f', 3)
                   .arg(delta.createSeconds / qMax(m.createSeconds, 1e-9), 6, 'f', 3)
                   .arg(delta.extractSeconds / qMax(m.extractSeconds, 1e-9), 6, 'f', 3);
    }
    out.flush();
    // The table is printed even when a method failed; the exit code then tells scripts.
    for (const Measure& m : measures) {
        if (!m.ok)
            return 1;
    }
    return 0;
}
