// Multi-range download benchmark: MultiRangeHttpReply against curl.
//
// Run from a build directory:
//     cmake --build . --target multirange-benchmark
// or  bin/multirange-bench [--size MiB[,MiB...]] [--ranges N] [--rounds N] [--read-buffer BYTES] [--verify]
//
// For each size (200 and 1024 MiB by default) it writes a file of random
// bytes in a temporary directory, serves it with nginx (/usr/sbin/nginx) on
// 127.0.0.1, picks N
// (500) disjoint ranges covering about half of it, and fetches them all in one
// multi-range request, in turns, with MultiRangeHttpReply (through the
// engine's NetworkAccessManager) and with curl (the same Range header, body
// to /dev/null). Each side runs --rounds (5) times; the best time of each
// counts. It prints both throughputs (range bytes per second) and their
// ratio ours / curl for every size, side by side at the end (goal: at least
// 0.9), and the median time to the first range byte of each side with their
// ratio ours / curl (goal: at most 2). It also measures the fixed cost of one
// request: two 1-byte ranges, fetched 20 times by each side, the median time
// of each. --verify also checks that the bytes delivered are the ranges'
// bytes (outside the timing). --read-buffer sets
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
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using bvo::osmero::MultiRangeHttpReply;
using bvo::osmero::NetworkAccessManager;
using bvo::osmero::NetworkRequestsMonitoring;
using Ranges = bvo::RangeList<quint64>;

namespace {

struct Options
{
    QList<qint64> sizesMiB{200, 1024};
    int ranges = 500;
    int rounds = 5;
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

// One fetch: seconds to the first range byte and to the end; total -1 on
// failure.
struct Timing
{
    double firstByte = -1;
    double total = -1;
};

// The consumer's buffer, kept from fetch to fetch as a consumer keeps it:
// fresh memory costs a page fault per page at first touch.
QByteArray& drainBuffer()
{
    static QByteArray buffer(256 * 1024, '\0');
    return buffer;
}

Timing fetchOurs(NetworkAccessManager* manager, const QUrl& url, const Ranges& ranges, quint64 fileSize,
                 int readBufferSize, quint32* crc)
{
    MultiRangeHttpReply reply(manager, url, ranges, fileSize);
    QEventLoop loop;
    QByteArray& buffer = drainBuffer();
    quint64 received = 0;
    bvo::HashCrc32 hash;
    bool failed = false;
    QElapsedTimer timer;
    Timing timing;
    const auto drain = [&] {
        if (timing.firstByte < 0)
            timing.firstByte = timer.nsecsElapsed() / 1e9;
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
    timer.start();
    reply.start();
    loop.exec();
    timing.total = timer.nsecsElapsed() / 1e9;
    if (crc)
        *crc = hash.crc();
    if (failed || received != MultiRangeHttpReply::totalRangeSize(ranges)) {
        std::fprintf(stderr, "MultiRangeHttpReply failed (%llu bytes)\n", static_cast<unsigned long long>(received));
        return Timing();
    }
    return timing;
}

// One fetch by curl, as curl measures it. curl starts through posix_spawn,
// which shares the address space until the exec: a fork would mark every
// page of this process copy-on-write, and the write faults that follow
// (costly on a virtual machine) would land in our next fetch.
Timing fetchCurl(const QUrl& url, const QByteArray& header)
{
    QTemporaryDir dir;
    QFile headerFile(dir.filePath("header"));
    // The header goes through a file: it is longer than a command line likes.
    if (!headerFile.open(QIODevice::WriteOnly) || headerFile.write("Range: " + header + "\n") < 0)
        return Timing();
    headerFile.close();
    const QByteArray outPath = QFile::encodeName(dir.filePath("times"));
    const QByteArray headerArg = "@" + QFile::encodeName(headerFile.fileName());
    const QByteArray urlArg = url.toEncoded();
    const char* argv[] = {"curl", "-s", "-f", "-o", "/dev/null", "-H", headerArg.constData(),
                          "-w", "%{time_starttransfer} %{time_total}", urlArg.constData(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "curl", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "curl failed (exit status %d)\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return Timing();
    }
    QFile out(QFile::decodeName(outPath));
    if (!out.open(QIODevice::ReadOnly))
        return Timing();
    const QList<QByteArray> times = out.readAll().trimmed().split(' ');
    bool firstOk = false, totalOk = false;
    Timing timing;
    timing.firstByte = times.value(0).toDouble(&firstOk);
    timing.total = times.value(1).toDouble(&totalOk);
    return firstOk && totalOk ? timing : Timing();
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
            options.sizesMiB.clear();
            for (const QString& size : next.split(','))
                options.sizesMiB.append(qMax(1LL, size.toLongLong()));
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

struct Result
{
    qint64 sizeMiB = 0;
    double rangeMiB = 0;
    double ours = 0; // best seconds
    double curl = 0;
    double firstOurs = 0; // median seconds to the first range byte
    double firstCurl = 0;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Fixed cost of one request: two 1-byte ranges, so that the transfer itself
// costs nothing. Prints the median time of each side.
bool measureRequestCost(NetworkAccessManager* manager, const QUrl& url, quint64 fileSize)
{
    const Ranges ranges{{0, 0}, {fileSize / 2, fileSize / 2}};
    const QByteArray header = rangeHeader(ranges);
    QList<double> ours, curl;
    // Each side back to back: right after a curl process ends, the engine's
    // two threads wake slowly on a loaded machine, which is no cost of ours.
    for (int i = 0; i < 20; ++i)
        ours.append(fetchOurs(manager, url, ranges, fileSize, -1, nullptr).total);
    for (int i = 0; i < 20; ++i)
        curl.append(fetchCurl(url, header).total);
    if (std::any_of(ours.cbegin(), ours.cend(), [](double t) { return t < 0; }) ||
        std::any_of(curl.cbegin(), curl.cend(), [](double t) { return t < 0; }))
        return false;
    std::printf("one request (two 1-byte ranges, median of 20): MultiRangeHttpReply %.2f ms, curl %.2f ms\n",
                median(ours) * 1000, median(curl) * 1000);
    return true;
}

bool runSize(const Options& options, qint64 sizeMiB, Result* result)
{
    QTemporaryDir www;
    const QString path = www.filePath("large.bin");
    const quint64 fileSize = quint64(sizeMiB) << 20;
    if (!writeRandomFile(path, qint64(fileSize))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    NginxServer server(www.path());
    // 500 ranges make a Range header far longer than nginx's default 8 KiB.
    server.addServerConfig("large_client_header_buffers 4 256k;");
    if (!server.start()) {
        std::fprintf(stderr, "nginx: %s\n", qPrintable(server.errorString()));
        return false;
    }
    const QUrl url = server.url("large.bin");
    const Ranges ranges = pickRanges(fileSize, options.ranges);
    const quint64 total = MultiRangeHttpReply::totalRangeSize(ranges);
    const QByteArray header = rangeHeader(ranges);

    NetworkRequestsMonitoring monitor;
    NetworkAccessManager manager(&monitor);

    if (options.verify) {
        quint32 crc = 0;
        if (fetchOurs(&manager, url, ranges, fileSize, options.readBuffer, &crc).total < 0 ||
            crc != expectedCrc(path, ranges)) {
            std::fprintf(stderr, "verification failed: the bytes delivered are not the ranges' bytes\n");
            return false;
        }
        std::printf("verified: %d ranges, %llu bytes, CRC-32 %08x\n", ranges.size(),
                    static_cast<unsigned long long>(total), crc);
    }

    double best = 1e100, bestCurl = 1e100;
    QList<double> firstOurs, firstCurl;
    for (int round = 0; round < options.rounds; ++round) {
        const Timing ours = fetchOurs(&manager, url, ranges, fileSize, options.readBuffer, nullptr);
        const Timing curl = fetchCurl(url, header);
        if (ours.total < 0 || curl.total < 0)
            return false;
        std::printf("%lld MiB, round %d: MultiRangeHttpReply %.3f s (first byte %.1f ms), curl %.3f s (%.1f ms)\n",
                    sizeMiB, round + 1, ours.total, ours.firstByte * 1000, curl.total, curl.firstByte * 1000);
        best = std::min(best, ours.total);
        bestCurl = std::min(bestCurl, curl.total);
        firstOurs.append(ours.firstByte);
        firstCurl.append(curl.firstByte);
    }
    if (sizeMiB == options.sizesMiB.first() && !measureRequestCost(&manager, url, fileSize))
        return false;

    result->sizeMiB = sizeMiB;
    result->rangeMiB = double(total) / (1 << 20);
    result->ours = best;
    result->curl = bestCurl;
    result->firstOurs = median(firstOurs);
    result->firstCurl = median(firstCurl);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The engine logs every request; a benchmark wants only its figures.
    qputenv("BV_LOG_LEVEL", "5");
    QCoreApplication app(argc, argv);
    const Options options = parseOptions(app.arguments());

    QList<Result> results;
    for (qint64 sizeMiB : options.sizesMiB) {
        Result result;
        if (!runSize(options, sizeMiB, &result))
            return 1;
        results.append(result);
    }

    std::printf("\n%d ranges, best of %d rounds each\n", options.ranges, options.rounds);
    std::printf("%10s %10s %17s %11s %7s %12s %12s %14s %10s\n", "file MiB", "range MiB", "MultiRange MiB/s",
                "curl MiB/s", "ratio", "best ours s", "best curl s", "1st byte ms", "1st ratio");
    for (const Result& r : results)
        std::printf("%10lld %10.1f %17.1f %11.1f %7.2f %12.3f %12.3f %6.1f / %5.1f %10.2f\n", r.sizeMiB, r.rangeMiB,
                    r.rangeMiB / r.ours, r.rangeMiB / r.curl, r.curl / r.ours, r.ours, r.curl, r.firstOurs * 1000,
                    r.firstCurl * 1000, r.firstOurs / r.firstCurl);
    std::printf("(1st byte: median time to the first range byte, ours / curl)\n");
    std::printf("goals: ratio >= 0.90 at every size; 1st byte at most 2 times curl's\n");
    return 0;
}
