#include "ProgressLine.h"

#include <QtTest>

using namespace bvo::osmero;

namespace {

Progress at(double fraction, quint64 current = 0, quint64 total = 0, double speed = 0.0, double eta = -1.0)
{
    Progress p(fraction);
    p.setStep(OsmeroGlobalNS::Updating);
    p.setCurrentSize(current);
    p.setTotalSize(total);
    p.setSpeed(speed);
    p.setEta(eta);
    return p;
}

} // namespace

class tst_ProgressLine : public QObject
{
    Q_OBJECT

private slots:
    void format_data();
    void format();
    void pipeWritesEachTenthOnce();
    void terminalRedrawsInPlace();
};

void tst_ProgressLine::format_data()
{
    QTest::addColumn<Progress>("progress");
    QTest::addColumn<QString>("line");
    QTest::newRow("nothing known") << at(0.0) << "  0 %";
    QTest::newRow("rounded down") << at(0.4299) << " 42 %";
    QTest::newRow("beyond the end") << at(1.5) << "100 %";
    QTest::newRow("everything") << at(0.5, 1536, 3072, 1024, 75000) << " 50 %  1.5 KB / 3 KB  1 KB/s  01:15 left";
    QTest::newRow("no estimate yet") << at(0.1, 10, 100, 0, -1) << " 10 %  10 B / 100 B";
}

void tst_ProgressLine::format()
{
    QFETCH(Progress, progress);
    QFETCH(QString, line);
    QCOMPARE(ProgressLine::format(progress), line);
}

// In a log or a pipe: one line per tenth passed, never the same tenth twice,
// never a carriage return.
void tst_ProgressLine::pipeWritesEachTenthOnce()
{
    ProgressLine line(false);
    QStringList written;
    for (double f : {0.0, 0.05, 0.1, 0.12, 0.35, 0.36, 0.2, 0.99, 1.0, 1.0}) {
        const QString text = line.update(at(f));
        if (!text.isEmpty())
            written << text;
    }
    QCOMPARE(written, (QStringList{" 10 %\n", " 35 %\n", " 99 %\n", "100 %\n"}));
    QCOMPARE(line.finish(), QString());
}

// On a terminal: every report redraws the line; other output first ends it.
void tst_ProgressLine::terminalRedrawsInPlace()
{
    ProgressLine line(true);
    QCOMPARE(line.finish(), QString());
    QCOMPARE(line.update(at(0.01)), QString("\r  1 %\033[K"));
    QCOMPARE(line.update(at(0.02)), QString("\r  2 %\033[K"));
    QCOMPARE(line.finish(), QString("\n"));
    QCOMPARE(line.finish(), QString());
}

QTEST_GUILESS_MAIN(tst_ProgressLine)
#include "tst_ProgressLine.moc"
