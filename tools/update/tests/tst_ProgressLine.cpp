#include "ProgressLine.h"

#include <QtTest>

using namespace bvo::osmero;

namespace {

const quint64 MB = 1024 * 1024;

Progress at(double fraction, quint64 current = 0, quint64 total = 0)
{
    // The engine's units are fine-grained: a share of a million.
    Progress p;
    p.setUnits(1000000, quint64(fraction * 1000000));
    p.setStep(OsmeroGlobalNS::Updating);
    p.setCurrentSize(current);
    p.setTotalSize(total);
    // The engine's own figures, averaged since the start of the run: the
    // line measures its own.
    p.setSpeed(1853);
    p.setEta(999000);
    return p;
}

// A report fed at a time: "ms bytes total percent".
struct Sample
{
    qint64 ms;
    Progress progress;
};

Sample parse(const QString& text)
{
    const QStringList f = text.split(QLatin1Char(' '));
    return {f.at(0).toLongLong(), at(f.at(3).toDouble() / 100.0, f.at(1).toULongLong(), f.at(2).toULongLong())};
}

QString mb(double megabytes)
{
    return QString::number(quint64(megabytes * MB));
}

} // namespace

class tst_ProgressLine : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void timeLeftFallsAtSteadySpeed();
    void finalLine_data();
    void finalLine();
    void pipeWritesEachTenthOnce();
    void terminalRedrawsInPlace_data();
    void terminalRedrawsInPlace();
    void terminalDrawsTenTimesASecondAtMost();
};

void tst_ProgressLine::text_data()
{
    QTest::addColumn<QStringList>("samples");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<QString>("line");
    const QString ten = mb(10);
    QTest::newRow("first report: no speed yet")
        << QStringList{"0 0 " + ten + " 0"} << qint64(0) << "  0 %  0 B / 10 MB fetched";
    QTest::newRow("nothing known") << QStringList{"0 0 0 0"} << qint64(0) << "  0 %";
    QTest::newRow("percent rounded down") << QStringList{"0 0 0 42.99"} << qint64(0) << " 42 %";
    QTest::newRow("percent beyond the end") << QStringList{"0 0 0 150"} << qint64(0) << "100 %  00:00 left";
    QTest::newRow("samples less than a second apart: no speed yet")
        << QStringList{"0 0 " + ten + " 0", "500 " + mb(1) + " " + ten + " 10"} << qint64(500)
        << " 10 %  1 MB / 10 MB fetched";
    QTest::newRow("steady 1 MB/s")
        << QStringList{"0 0 " + ten + " 0", "1000 " + mb(1) + " " + ten + " 10", "2000 " + mb(2) + " " + ten + " 20"}
        << qint64(2000) << " 20 %  2 MB / 10 MB fetched  1 MB/s  00:08 left";
    // A slow start (connections, the first pack header) weighs nothing
    // once the window has passed it.
    QTest::newRow("the last seconds, not since the start")
        << QStringList{"0 0 " + ten + " 0", "4000 0 " + ten + " 0", "5000 " + mb(1) + " " + ten + " 10",
                       "6000 " + mb(2) + " " + ten + " 20", "7000 " + mb(3) + " " + ten + " 30"}
        << qint64(7000) << " 30 %  3 MB / 10 MB fetched  1 MB/s  00:07 left";
    QTest::newRow("between two bursts the speed holds")
        << QStringList{"0 0 " + ten + " 0", "1000 " + mb(1) + " " + ten + " 10", "2000 " + mb(2) + " " + ten + " 20"}
        << qint64(2900) << " 20 %  2 MB / 10 MB fetched  1 MB/s  00:08 left";
    QTest::newRow("nothing for a whole window: 0 B/s, no time left")
        << QStringList{"0 0 " + ten + " 0", "1000 " + mb(1) + " " + ten + " 10", "2000 " + mb(2) + " " + ten + " 20"}
        << qint64(5000) << " 20 %  2 MB / 10 MB fetched  0 B/s";
    // The time left is the work's: a second at the pace of the last one.
    QTest::newRow("every byte in, some work left")
        << QStringList{"0 0 " + ten + " 0", "1000 " + ten + " " + ten + " 97"} << qint64(1000)
        << " 97 %  10 MB / 10 MB fetched  10 MB/s  00:01 left";
    // The reports the issue saw: the percent is the work's, the bytes are
    // labelled as what was fetched of the packs.
    QTest::newRow("work ahead of the bytes")
        << QStringList{"0 0 " + mb(2) + " 0", "2000 961 " + mb(2) + " 44"} << qint64(2000)
        << " 44 %  961 B / 2 MB fetched  480 B/s  00:03 left";
    QTest::newRow("mostly decoding: every byte in, the work goes on")
        << QStringList{"0 0 " + ten + " 0", "1000 " + ten + " " + ten + " 20", "2000 " + ten + " " + ten + " 30",
                       "3000 " + ten + " " + ten + " 35", "4000 " + ten + " " + ten + " 40",
                       "5000 " + ten + " " + ten + " 50"}
        << qint64(5000) << " 50 %  10 MB / 10 MB fetched  0 B/s  00:08 left";
    QTest::newRow("a count that goes back starts again")
        << QStringList{"0 0 " + ten + " 0", "1000 " + mb(5) + " " + ten + " 50", "2000 " + mb(1) + " " + ten + " 10"}
        << qint64(2000) << " 10 %  1 MB / 10 MB fetched";
}

// The line for the reports fed so far, at a given time.
void tst_ProgressLine::text()
{
    QFETCH(QStringList, samples);
    QFETCH(qint64, now);
    QFETCH(QString, line);
    ProgressLine progress(true);
    for (const QString& sample : samples) {
        const Sample s = parse(sample);
        progress.update(s.progress, s.ms);
    }
    QCOMPARE(progress.text(now), line);
}

// Bytes arriving at a steady 2 MB/s, reported in bursts at uneven times:
// as the percentage rises the time left never rises.
void tst_ProgressLine::timeLeftFallsAtSteadySpeed()
{
    const quint64 total = 60 * MB;
    ProgressLine line(true);
    int lastSeconds = INT_MAX;
    int lastPercent = -1;
    int estimates = 0;
    const qint64 gaps[] = {300, 1100, 200, 900, 600};
    qint64 ms = 0;
    for (int i = 0; ms < 29000; ++i) {
        ms += gaps[i % 5];
        const quint64 bytes = quint64(ms) * 2 * MB / 1000;
        const int percent = int(bytes * 100 / total);
        line.update(at(double(bytes) / double(total), bytes, total), ms);
        // Redrawn between reports as on a terminal, too.
        for (const QString& text : {line.text(ms), line.text(ms + gaps[(i + 1) % 5] - 1)}) {
            const QRegularExpressionMatch left = QRegularExpression("(\\d\\d):(\\d\\d) left$").match(text);
            if (!left.hasMatch())
                continue;
            const int seconds = left.captured(1).toInt() * 60 + left.captured(2).toInt();
            QVERIFY2(seconds <= lastSeconds, qPrintable(text));
            lastSeconds = seconds;
            ++estimates;
        }
        QVERIFY(percent >= lastPercent);
        lastPercent = percent;
    }
    QVERIFY(estimates > 20);
    QVERIFY2(lastSeconds <= 1, qPrintable(QString::number(lastSeconds)));
}

void tst_ProgressLine::finalLine_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QStringList>("samples"); // after begin() at 0
    QTest::addColumn<qint64>("end");
    QTest::addColumn<quint64>("fetched");     // what the run's transfers received
    QTest::addColumn<QString>("line");
    QTest::newRow("a pipe, reports all along")
        << false << QStringList{"0 0 " + mb(12) + " 0", "4000 " + mb(11) + " " + mb(12) + " 77"} << qint64(4000)
        << quint64(12 * MB) << "100 %  12 MB / 12 MB fetched  3 MB/s average\n";
    // The engine's counts lag behind: the transfers' own count holds.
    QTest::newRow("a terminal, the last report short of the end")
        << true << QStringList{"0 0 " + mb(6) + " 0", "1500 " + mb(5) + " " + mb(6) + " 91"} << qint64(2000)
        << quint64(6 * MB) << "\r100 %  6 MB / 6 MB fetched  3 MB/s average\033[K";
    QTest::newRow("ended before the first redraw, one report without sizes")
        << false << QStringList{"300 0 0 100"} << qint64(500) << quint64(MB)
        << "100 %  1 MB / 1 MB fetched  2 MB/s average\n";
    QTest::newRow("ended before any report") << true << QStringList() << qint64(250) << quint64(MB / 2)
                                             << "\r100 %  512 KB / 512 KB fetched  2 MB/s average\033[K";
    // The last report came within a redraw's pause: the final line still
    // comes.
    QTest::newRow("a terminal, reports right before the end")
        << true << QStringList{"0 0 " + mb(6) + " 0", "40 " + mb(5) + " " + mb(6) + " 91"} << qint64(60)
        << quint64(6 * MB) << "\r100 %  6 MB / 6 MB fetched  100 MB/s average\033[K";
    QTest::newRow("nothing to fetch") << false << QStringList() << qint64(0) << quint64(0)
                                      << "100 %  0 B / 0 B fetched  0 B/s average\n";
}

// A completed update ends with a line at 100 % that has the bytes fetched
// and the average speed since the update began, however few reports came;
// it comes once. Without begin() there is no line.
void tst_ProgressLine::finalLine()
{
    QFETCH(bool, terminal);
    QFETCH(QStringList, samples);
    QFETCH(qint64, end);
    QFETCH(quint64, fetched);
    QFETCH(QString, line);
    ProgressLine progress(terminal);
    QCOMPARE(progress.complete(end, fetched), QString());
    progress.begin(0);
    for (const QString& sample : samples) {
        const Sample s = parse(sample);
        progress.update(s.progress, s.ms);
    }
    QCOMPARE(progress.complete(end, fetched), line);
    QCOMPARE(progress.complete(end, fetched), QString());
    QCOMPARE(progress.finish(), QString(terminal ? "\n" : ""));
}

// In a log or a pipe: one line per tenth passed, never the same tenth twice,
// never a carriage return; redrawing writes nothing; 100 % is the final
// line's alone.
void tst_ProgressLine::pipeWritesEachTenthOnce()
{
    ProgressLine line(false);
    QStringList written;
    for (double f : {0.0, 0.05, 0.1, 0.12, 0.35, 0.36, 0.2, 0.99, 1.0, 1.0}) {
        const QString text = line.update(at(f), 0);
        if (!text.isEmpty())
            written << text;
    }
    QCOMPARE(written, (QStringList{" 10 %\n", " 35 %\n", " 99 %\n"}));
    QCOMPARE(line.redraw(1000), QString());
    QCOMPARE(line.finish(), QString());
}

void tst_ProgressLine::terminalRedrawsInPlace_data()
{
    // Each event is "update MS PERCENT" or "redraw MS"; what each wrote,
    // joined by "|".
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("written");
    QTest::newRow("nothing before a report") << QStringList{"redraw 0"} << "";
    QTest::newRow("the first report draws") << QStringList{"update 0 1"} << "\r  1 %\033[K";
    QTest::newRow("a report within 100 ms of a drawing waits")
        << QStringList{"update 0 1", "update 10 2", "update 99 3"} << "\r  1 %\033[K||";
    QTest::newRow("100 ms later the latest report is drawn")
        << QStringList{"update 0 1", "update 10 2", "update 100 3"} << "\r  1 %\033[K||\r  3 %\033[K";
    QTest::newRow("a redraw shows what a report that waited left")
        << QStringList{"update 0 1", "update 50 2", "redraw 1000"} << "\r  1 %\033[K||\r  2 %\033[K";
    QTest::newRow("a redraw right after a drawing waits too")
        << QStringList{"update 0 1", "redraw 20", "redraw 120"} << "\r  1 %\033[K||\r  1 %\033[K";
    QTest::newRow("a clock that went back draws")
        << QStringList{"update 500 1", "update 400 2"} << "\r  1 %\033[K|\r  2 %\033[K";
}

// On a terminal a report or a redraw draws the line again in place, unless
// it was drawn less than 100 ms before; other output first ends it.
void tst_ProgressLine::terminalRedrawsInPlace()
{
    QFETCH(QStringList, events);
    QFETCH(QString, written);
    ProgressLine line(true);
    QStringList out;
    for (const QString& event : events) {
        const QStringList f = event.split(QLatin1Char(' '));
        const qint64 ms = f.at(1).toLongLong();
        out << (f.at(0) == "update" ? line.update(at(f.at(2).toDouble() / 100.0), ms) : line.redraw(ms));
    }
    QCOMPARE(out.join(QLatin1Char('|')), written);
    QCOMPARE(line.finish(), QString(written.isEmpty() ? "" : "\n"));
    QCOMPARE(line.finish(), QString());
}

// Small files end thousands a second, each with a report: a 15 s install
// draws its line 10 times a second at most, and still ends on its final
// line.
void tst_ProgressLine::terminalDrawsTenTimesASecondAtMost()
{
    ProgressLine line(true);
    line.begin(0);
    int drawn = 0;
    qint64 bytes = 0;
    const int reports = 60000;
    for (int i = 1; i <= reports; ++i) {
        const qint64 ms = qint64(i) * 15000 / reports;
        if (!line.update(at(double(i) / reports), ms).isEmpty())
            ++drawn;
        if (i % 4000 == 0 && !line.redraw(ms).isEmpty())
            ++drawn;
        bytes += 10;
    }
    QVERIFY2(drawn <= 151, qPrintable(QString::number(drawn)));
    QVERIFY2(drawn >= 140, qPrintable(QString::number(drawn)));
    QVERIFY(line.complete(15000, quint64(bytes)).startsWith("\r100 %"));
}

QTEST_GUILESS_MAIN(tst_ProgressLine)
#include "tst_ProgressLine.moc"
