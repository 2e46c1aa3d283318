#include "ProgressLine.h"

#include <QtTest>

using namespace bvo::osmero;

namespace {

const quint64 MB = 1024 * 1024;

Progress at(double fraction, quint64 current = 0, quint64 total = 0)
{
    Progress p(fraction);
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
    void completeEndsAtHundred();
    void pipeWritesEachTenthOnce();
    void terminalRedrawsInPlace();
};

void tst_ProgressLine::text_data()
{
    QTest::addColumn<QStringList>("samples");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<QString>("line");
    const QString ten = mb(10);
    QTest::newRow("first report: no speed yet")
        << QStringList{"0 0 " + ten + " 0"} << qint64(0) << "  0 %  0 B / 10 MB";
    QTest::newRow("nothing known") << QStringList{"0 0 0 0"} << qint64(0) << "  0 %";
    QTest::newRow("percent rounded down") << QStringList{"0 0 0 42.99"} << qint64(0) << " 42 %";
    QTest::newRow("percent beyond the end") << QStringList{"0 0 0 150"} << qint64(0) << "100 %";
    QTest::newRow("samples less than a second apart: no speed yet")
        << QStringList{"0 0 " + ten + " 0", "500 " + mb(1) + " " + ten + " 10"} << qint64(500)
        << " 10 %  1 MB / 10 MB";
    QTest::newRow("steady 1 MB/s")
        << QStringList{"0 0 " + ten + " 0", "1000 " + mb(1) + " " + ten + " 10", "2000 " + mb(2) + " " + ten + " 20"}
        << qint64(2000) << " 20 %  2 MB / 10 MB  1 MB/s  00:08 left";
    // A slow start (connections, the first pack header) weighs nothing
    // once the window has passed it.
    QTest::newRow("the last seconds, not since the start")
        << QStringList{"0 0 " + ten + " 0", "4000 0 " + ten + " 0", "5000 " + mb(1) + " " + ten + " 10",
                       "6000 " + mb(2) + " " + ten + " 20", "7000 " + mb(3) + " " + ten + " 30"}
        << qint64(7000) << " 30 %  3 MB / 10 MB  1 MB/s  00:07 left";
    QTest::newRow("between two bursts the speed holds")
        << QStringList{"0 0 " + ten + " 0", "1000 " + mb(1) + " " + ten + " 10", "2000 " + mb(2) + " " + ten + " 20"}
        << qint64(2900) << " 20 %  2 MB / 10 MB  1 MB/s  00:08 left";
    QTest::newRow("nothing for a whole window: 0 B/s, no time left")
        << QStringList{"0 0 " + ten + " 0", "1000 " + mb(1) + " " + ten + " 10", "2000 " + mb(2) + " " + ten + " 20"}
        << qint64(5000) << " 20 %  2 MB / 10 MB  0 B/s";
    QTest::newRow("every byte in") << QStringList{"0 0 " + ten + " 0", "1000 " + ten + " " + ten + " 97"}
                                   << qint64(1000) << " 97 %  10 MB / 10 MB  10 MB/s  00:00 left";
    QTest::newRow("a part of a second left counts as a second")
        << QStringList{"0 0 " + ten + " 0", "1000 " + mb(9.5) + " " + ten + " 95"} << qint64(1000)
        << " 95 %  9.5 MB / 10 MB  9.5 MB/s  00:01 left";
    QTest::newRow("a count that goes back starts again")
        << QStringList{"0 0 " + ten + " 0", "1000 " + mb(5) + " " + ten + " 50", "2000 " + mb(1) + " " + ten + " 10"}
        << qint64(2000) << " 10 %  1 MB / 10 MB";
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
        line.update(at(percent / 100.0, bytes, total), ms);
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

// A completed transfer ends with a line at 100 %, every byte in and the
// average speed, wherever the engine's last report stopped; in a pipe that
// line comes once. Without any report there is no line.
void tst_ProgressLine::completeEndsAtHundred()
{
    ProgressLine none(false);
    QCOMPARE(none.complete(), QString());

    ProgressLine pipe(false);
    pipe.update(at(0.0, 0, 12 * MB), 0);
    QCOMPARE(pipe.update(at(0.77, 11 * MB, 12 * MB), 4000), QString(" 77 %  11 MB / 12 MB  2.75 MB/s  00:01 left\n"));
    QCOMPARE(pipe.complete(), QString("100 %  12 MB / 12 MB  2.75 MB/s\n"));
    QCOMPARE(pipe.complete(), QString());

    ProgressLine terminal(true);
    terminal.update(at(0.91, 6 * MB, 6 * MB), 0);
    QCOMPARE(terminal.complete(), QString("\r100 %  6 MB / 6 MB\033[K"));
    QCOMPARE(terminal.finish(), QString("\n"));
}

// In a log or a pipe: one line per tenth passed, never the same tenth twice,
// never a carriage return; redrawing writes nothing.
void tst_ProgressLine::pipeWritesEachTenthOnce()
{
    ProgressLine line(false);
    QStringList written;
    for (double f : {0.0, 0.05, 0.1, 0.12, 0.35, 0.36, 0.2, 0.99, 1.0, 1.0}) {
        const QString text = line.update(at(f), 0);
        if (!text.isEmpty())
            written << text;
    }
    QCOMPARE(written, (QStringList{" 10 %\n", " 35 %\n", " 99 %\n", "100 %\n"}));
    QCOMPARE(line.redraw(1000), QString());
    QCOMPARE(line.finish(), QString());
}

// On a terminal: every report and every redraw draws the line again; other
// output first ends it.
void tst_ProgressLine::terminalRedrawsInPlace()
{
    ProgressLine line(true);
    QCOMPARE(line.redraw(0), QString());
    QCOMPARE(line.finish(), QString());
    QCOMPARE(line.update(at(0.01), 0), QString("\r  1 %\033[K"));
    QCOMPARE(line.update(at(0.02), 10), QString("\r  2 %\033[K"));
    QCOMPARE(line.redraw(20), QString("\r  2 %\033[K"));
    QCOMPARE(line.finish(), QString("\n"));
    QCOMPARE(line.finish(), QString());
}

QTEST_GUILESS_MAIN(tst_ProgressLine)
#include "tst_ProgressLine.moc"
