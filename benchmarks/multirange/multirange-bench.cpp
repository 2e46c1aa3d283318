// Multi-range download benchmark: MultiRangeHttpReply against curl.
//
// Run from a build directory:
//     cmake --build . --target multirange-benchmark
// or  bin/multirange-bench [--size MiB] [--ranges N] [--rounds N] [--read-buffer BYTES] [--verify]
//
// It writes a file of random bytes (200 MiB by default) in a temporary
// directory, serves it with nginx (/usr/sbin/nginx) on 127.0.0.1, picks N
// (500) disjoint ranges covering about half of it, and fetches them all in one
// multi-range request, in turns, with MultiRangeHttpReply (through the
// engine's NetworkAccessManager) and with curl (the same Range header, body
// to /dev/null). Each side runs --rounds (3) times; the best time of each
// counts. It prints both throughputs (range bytes per second) and the ratio
// ours / curl; the goal is at least 0.9. --verify also checks that the bytes
// delivered are the ranges' bytes (outside the timing). --read-buffer sets
// the reply's read-buffer size (the HTTP pack downloader uses 10485760; 0 is
// unbounded); without it the reply keeps its own default.
//
// The machine's load moves the figures a lot: compare ratios of one run, and
// runs made one after the other.

#include "net/MultiRangeHttpReply.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/NetworkRequestsMonitoring.h>
#include <vornik/HashCrc32.h>

#include "NginxServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using bvo::osmero::MultiRangeHttpReply;
using bvo::osmero::NetworkAccessManager;
using bvo::osmero::NetworkRequestsMonitoring;
using Ranges = bvo::RangeList<quint64>;

namespace {

struct Options
{
    qint64 sizeMiB = 200;
    int ranges = 500;
    int rounds = 3;
    int readBuffer = -1; // bytes; -1 leaves the reply's own default
    bool verify = false;
};

bool writeRandomFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator random(42);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += block.size()) {
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        const qint64 n = qMin<qint64>(block.size(), size - written);
        if (file.write(block.constData(), n) != n)
            return false;
    }
    return file.flush();
}

// `count` disjoint ranges in file order, together about half of the file.
Ranges pickRanges(quint64 fileSize, int count)
{
    QRandomGenerator random(7);
    const quint64 slot = fileSize / quint64(count);
    Ranges ranges;
    for (int i = 0; i < count; ++i) {
        const quint64 length = slot / 4 + random.generate64() % (slot / 2) + 1;
        const quint64 first = quint64(i) * slot + random.generate64() % (slot - length + 1);
        ranges.append(bvo::Range<quint64>(first, first + length - 1));
    }
    return ranges;
}

QByteArray rangeHeader(const Ranges& ranges)
{
    QByteArray value("bytes=");
    for (int i = 0; i < ranges.size(); ++i) {
        if (i > 0)
            value += ',';
        value += QByteArray::number(ranges.at(i).first()) + '-' + QByteArray::number(ranges.at(i).last());
    }
    return value;
}

// Seconds for one fetch by MultiRangeHttpReply; -1 on failure.
double fetchOurs(NetworkAccessManager* manager, const QUrl& url, const Ranges& ranges, quint64 fileSize,
                 int readBufferSize, quint32* crc)
{
    MultiRangeHttpReply reply(manager, url, ranges, fileSize);
    QEventLoop loop;
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    quint64 received = 0;
    bvo::HashCrc32 hash;
    bool failed = false;
    const auto drain = [&] {
        while (reply.bytesAvailable() > 0) {
            const qint64 n = reply.read(buffer.data(), buffer.size());
            if (n <= 0)
                break;
            received += quint64(n);
            if (crc)
                hash.update(buffer.constData(), n);
        }
    };
    QObject::connect(&reply, &QIODevice::readyRead, drain);
    QObject::connect(&reply, &MultiRangeHttpReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&reply, &MultiRangeHttpReply::error, [&] {
        failed = true;
        loop.quit();
    });
    if (readBufferSize >= 0)
        reply.setReadBufferSize(readBufferSize);
    QElapsedTimer timer;
    timer.start();
    reply.start();
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (crc)
        *crc = hash.crc();
    if (failed || received != MultiRangeHttpReply::totalRangeSize(ranges)) {
        std::fprintf(stderr, "MultiRangeHttpReply failed (%llu bytes)\n", static_cast<unsigned long long>(received));
        return -1;
    }
    return seconds;
}

// Seconds for one fetch by curl, as curl measures it; -1 on failure.
double fetchCurl(const QUrl& url, const QByteArray& header)
{
    QTemporaryDir dir;
    QFile headerFile(dir.filePath("header"));
    // The header goes through a file: it is longer than a command line likes.
    if (!headerFile.open(QIODevice::WriteOnly) || headerFile.write("Range: " + header + "\n") < 0)
        return -1;
    headerFile.close();
    QProcess curl;
    curl.start("curl", {"-s", "-f", "-o", "/dev/null", "-H", "@" + headerFile.fileName(), "-w", "%{time_total}",
                        url.toString()});
    if (!curl.waitForFinished(600000) || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return -1;
    }
    bool ok = false;
    const double seconds = curl.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

quint32 expectedCrc(const QString& path, const Ranges& ranges)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bvo::HashCrc32 hash;
    for (const auto& range : ranges) {
        file.seek(qint64(range.first()));
        hash.update(file.read(qint64(range.size())));
    }
    return hash.crc();
}

Options parseOptions(const QStringList& args)
{
    Options options;
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        const QString next = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (arg == "--size") {
            options.sizeMiB = qMax(1LL, next.toLongLong());
            ++i;
        } else if (arg == "--ranges") {
            options.ranges = qMax(2, next.toInt());
            ++i;
        } else if (arg == "--rounds") {
            options.rounds = qMax(1, next.toInt());
            ++i;
        } else if (arg == "--read-buffer") {
            options.readBuffer = qMax(0, next.toInt());
            ++i;
        } else if (arg == "--verify") {
            options.verify = true;
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    // The engine logs every request; a benchmark wants only its figures.
    qputenv("BV_LOG_LEVEL", "5");
    QCoreApplication app(argc, argv);
    const Options options = parseOptions(app.arguments());

    QTemporaryDir www;
    const QString path = www.filePath("large.bin");
    const quint64 fileSize = quint64(options.sizeMiB) << 20;
    if (!writeRandomFile(path, qint64(fileSize))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    NginxServer server(www.path());
    // 500 ranges make a Range header far longer than nginx's default 8 KiB.
    server.addServerConfig("large_client_header_buffers 4 256k;");
    if (!server.start()) {
        std::fprintf(stderr, "nginx: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    const QUrl url = server.url("large.bin");
    const Ranges ranges = pickRanges(fileSize, options.ranges);
    const quint64 total = MultiRangeHttpReply::totalRangeSize(ranges);
    const QByteArray header = rangeHeader(ranges);

    NetworkRequestsMonitoring monitor;
    NetworkAccessManager manager(&monitor);

    if (options.verify) {
        quint32 crc = 0;
        if (fetchOurs(&manager, url, ranges, fileSize, options.readBuffer, &crc) < 0 || crc != expectedCrc(path, ranges)) {
            std::fprintf(stderr, "verification failed: the bytes delivered are not the ranges' bytes\n");
            return 1;
        }
        std::printf("verified: %d ranges, %llu bytes, CRC-32 %08x\n", ranges.size(),
                    static_cast<unsigned long long>(total), crc);
    }

    double best = 1e100, bestCurl = 1e100;
    for (int round = 0; round < options.rounds; ++round) {
        const double ours = fetchOurs(&manager, url, ranges, fileSize, options.readBuffer, nullptr);
        const double curl = fetchCurl(url, header);
        if (ours < 0 || curl < 0)
            return 1;
        std::printf("round %d: MultiRangeHttpReply %.3f s, curl %.3f s\n", round + 1, ours, curl);
        best = std::min(best, ours);
        bestCurl = std::min(bestCurl, curl);
    }

    const double mib = double(total) / (1 << 20);
    std::printf("file %lld MiB, %d ranges, %.1f MiB of range bytes\n", options.sizeMiB, ranges.size(), mib);
    std::printf("MultiRangeHttpReply: %8.1f MiB/s\n", mib / best);
    std::printf("curl:                %8.1f MiB/s\n", mib / bestCurl);
    std::printf("ratio (ours / curl): %.2f (goal >= 0.90)\n", bestCurl / best);
    return 0;
}
