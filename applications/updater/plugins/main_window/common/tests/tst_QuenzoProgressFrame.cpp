/*
 * Feeds hand-built progress reports to the update display and reads back what it shows:
 * percentage, step captions, check marks, tags above the bar and the coloured fill of the bar
 * itself. A helper turns a list of groups into a report, so a test states only units, estimate and
 * completion. Several tests send two reports in a row, because the outcome depends on what the
 * previous one left behind. Painted results are checked by sampling pixels of a rendered item.
 */
#include "ProgressColors.h"
#include "QuenzoProgressBar.h"
#include "QuenzoProgressFrame.h"
#include "QuenzoProgressStep.h"
#include "QuenzoProgressTag.h"
#include "SceneEvents.h"
#include "Screenshots.h"

#include <bvo/osmero/Progress.h>

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QtTest>

using bvo::osmero::Progress;
using namespace bvo::updater;

namespace {

// In milliseconds, the unit of the estimates: 90 of these are shown as 1h30m.
const qint64 kMinute = 60 * 1000;

struct Group
{
    QString label;
    quint64 totalUnits;
    quint64 currentUnits;
    // Remaining time in milliseconds; -1 stands for no estimate.
    double eta;
    bool completed;
};

// A report whose groups are numbered from 0 in the order given; the whole
// update (-1) sums their units.
Progress report(const QList<Group>& groups)
{
    Progress progress;
    quint64 total = 0;
    quint64 current = 0;
    for (int id = 0; id < groups.size(); ++id) {
        const Group& g = groups.at(id);
        // The group's fraction and its two size figures stay 0 here. A test that needs sizes calls
        // setGroupProgress() again on the finished report.
        progress.setGroupProgress(id, 0.0, g.eta, g.totalUnits, g.currentUnits, 0, 0);
        progress.setGroupLabel(id, g.label);
        progress.setGroupCompleted(id, g.completed);
        total += g.totalUnits;
        current += g.currentUnits;
    }
    // Two groups of 50 units with 50 and 25 done give a total of 100 with 75 done. Percentages and
    // tag shares are measured against this total.
    progress.setUnits(total, current);
    return progress;
}

} // namespace

class tst_QuenzoProgressFrame : public QObject
{
    Q_OBJECT

private slots:
    void groupColours_data();
    void groupColours();
    void colorizeKeepsTransparency();
    void percentage_data();
    void percentage();
    void stepTimes_data();
    void stepTimes();
    void lastStepShowsNameOrSizes();
    void checkMarkFollowsTheText();
    void labelNames_data();
    void labelNames();
    void stepsShareTheWidth();
    void tagsOnlyAboveOnePercent();
    void sameFractionChangesNothing();
    void zeroEmptiesWithoutTimer();
    void zeroAfterAFullReportPaintsAnEmptyTrack();
    void groupsWithoutTotalUnits();
    void paintsOneSegmentPerGroup();
};

void tst_QuenzoProgressFrame::groupColours_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("colours");

    // The colour depends on the number of groups as well as on the index: index 0 is green alone,
    // yellow in a pair and orange from three on. With four groups the three colours start over, so
    // index 3 looks like index 0.
    QTest::newRow("one") << 1 << QStringList{ "#a7da23" };
    QTest::newRow("two") << 2 << QStringList{ "#fac934", "#fac934" };
    QTest::newRow("three") << 3 << QStringList{ "#f67a00", "#fac934", "#a7da23" };
    QTest::newRow("four") << 4 << QStringList{ "#f67a00", "#fac934", "#a7da23", "#f67a00" };
}

void tst_QuenzoProgressFrame::groupColours()
{
    QFETCH(int, count);
    QFETCH(QStringList, colours);

    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(color_for_group(i, count).name());
    QCOMPARE(names, colours);
    // Index -1, the whole update, is green whatever the number of groups.
    QCOMPARE(color_for_group(-1, count).name(), QStringLiteral("#a7da23"));
}

void tst_QuenzoProgressFrame::colorizeKeepsTransparency()
{
    QImage image(4, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    image.setPixelColor(0, 0, Qt::white);
    // An opaque mid grey shows that the tint is scaled by brightness: red becomes 246 * 128 / 255,
    // which is 123 in integer arithmetic. White takes the full colour, and the pixels left
    // transparent must stay so.
    image.setPixelColor(1, 0, QColor(128, 128, 128));
    const QImage tinted = colorize(image, QColor(QStringLiteral("#f67a00")));
    QCOMPARE(tinted.pixelColor(0, 0).name(), QStringLiteral("#f67a00"));
    QCOMPARE(tinted.pixelColor(1, 0).red(), 0xf6 * 128 / 255);
    QCOMPARE(tinted.pixelColor(2, 0).alpha(), 0);
}

void tst_QuenzoProgressFrame::percentage_data()
{
    QTest::addColumn<quint64>("done");
    QTest::addColumn<QString>("text");

    // Out of 10000 units.
    QTest::newRow("half goes up") << quint64(3750) << "38%";
    // 3749 of 10000 is 37.49 % and rounds down, while the 3750 of the row before is 37.5 % and
    // rounds up.
    QTest::newRow("below half") << quint64(3749) << "37%";
    QTest::newRow("done") << quint64(10000) << "100%";
    QTest::newRow("nothing") << quint64(0) << "0%";
}

void tst_QuenzoProgressFrame::percentage()
{
    QFETCH(quint64, done);
    QFETCH(QString, text);

    QuenzoProgressFrame frame;
    // A frame that has had no report yet reads 100%, not 0%.
    QCOMPARE(frame.percentText(), QStringLiteral("100%"));
    Progress progress;
    progress.setUnits(10000, done);
    frame.setProgress(progress, false);
    QCOMPARE(frame.percentText(), text);
}

void tst_QuenzoProgressFrame::stepTimes_data()
{
    QTest::addColumn<double>("eta");
    QTest::addColumn<QString>("text");

    QTest::newRow("hours and minutes") << double(90 * kMinute) << "Installation : 1h30m";
    QTest::newRow("days alone") << double(25 * 60 * kMinute) << "Installation : 1";
    QTest::newRow("under a minute") << 30000.0 << "Installation : < 1min";
    QTest::newRow("minutes") << double(5 * kMinute) << "Installation : 5 min(s)";
    QTest::newRow("no estimate keeps the text") << -1.0 << "Installation : 5 min(s)";
}

void tst_QuenzoProgressFrame::stepTimes()
{
    QFETCH(double, eta);
    QFETCH(QString, text);

    QuenzoProgressFrame frame;
    // This first report puts "5 min(s)" on step 0, so the row without an estimate has an earlier
    // text to keep when the second report arrives.
    frame.setProgress(report({ { "base", 100, 10, double(5 * kMinute), false }, { "full", 100, 0, -1, false } }), false);
    frame.setProgress(report({ { "base", 100, 20, eta, false }, { "full", 100, 0, -1, false } }), false);
    QCOMPARE(frame.steps().value(0)->text(), text);
    // The last step never shows a time.
    QCOMPARE(frame.steps().value(1)->text(), QStringLiteral("Complete game"));
}

void tst_QuenzoProgressFrame::lastStepShowsNameOrSizes()
{
    QuenzoProgressFrame frame;
    // The last group has an estimate of 9 minutes, yet its step must show only the name. The first
    // group is complete, so it loses its time and gains a check mark.
    Progress progress = report({ { "base", 100, 100, -1, true }, { "tutorial", 100, 0, 9 * kMinute, false } });
    frame.setProgress(progress, false);
    QuenzoProgressStep* first = frame.steps().value(0);
    QCOMPARE(first->text(), QStringLiteral("Installation"));
    QVERIFY(first->checkMark() && first->checkMark()->isVisible());
    QCOMPARE(frame.steps().value(1)->text(), QStringLiteral("Tutorial"));
    // A group with no unit done is drawn at half opacity; the second report, with 50 of 100 done,
    // brings it to full.
    QCOMPARE(frame.steps().value(1)->square()->opacity(), 0.5);
    QVERIFY(!frame.steps().value(1)->checkMark());

    progress.setGroupProgress(1, 0.5, 1000, 100, 50, 2048, 1024);
    // Passing true makes the step show its two sizes with a slash between them in place of the
    // name. Only the separator is checked, which leaves the format of the figures free.
    frame.setProgress(progress, true);
    QVERIFY2(frame.steps().value(1)->text().contains(QLatin1String(" / ")), qPrintable(frame.steps().value(1)->text()));
    QCOMPARE(frame.steps().value(1)->square()->opacity(), 1.0);
}

// A complete group whose first report shows its sizes: the text grows past
// the name the mark was first placed after, and the mark moves with it.
void tst_QuenzoProgressFrame::checkMarkFollowsTheText()
{
    QuenzoProgressFrame frame;
    Progress progress = report({ { "base", 10, 10, -1, true }, { "full", 10, 0, -1, false } });
    progress.setGroupProgress(0, 1.0, -1, 10, 10, 314572800, 314572800);
    frame.setProgress(progress, true);
    const QuenzoProgressStep* step = frame.steps().value(0);
    QVERIFY(step->text().contains(QLatin1String(" / ")));
    QVERIFY(step->checkMark()->isVisible());
    // The mark's right edge stays 2 pixels inside the step's bounding rectangle. For a step 200
    // wide and a mark 17 wide, x is 200 - 17 - 2 = 181.
    QCOMPARE(step->checkMark()->pos(),
             QPointF(step->boundingRect().width() - step->checkMark()->pixmap().width() - 2, -4));
}

void tst_QuenzoProgressFrame::labelNames_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");

    // Three labels have a display name, matched exactly; a label that is not known comes back
    // unchanged.
    QTest::newRow("base") << "base" << "Installation";
    QTest::newRow("tutorial") << "tutorial" << "Tutorial";
    QTest::newRow("full") << "full" << "Complete game";
    QTest::newRow("case matters") << "Base" << "Base";
    QTest::newRow("other") << "dlc-3" << "dlc-3";
}

void tst_QuenzoProgressFrame::labelNames()
{
    QFETCH(QString, label);
    QFETCH(QString, name);
    QCOMPARE(QuenzoProgressStep::labelName(label), name);
}

void tst_QuenzoProgressFrame::stepsShareTheWidth()
{
    QuenzoProgressFrame frame;
    // The steps share the frame's width as it is when they are laid out.
    const double width = frame.boundingRect().width();
    frame.setProgress(report({ { "a", 10, 0, -1, false }, { "b", 10, 0, -1, false }, { "c", 10, 0, -1, false } }),
                      false);
    // A left margin of 10 comes off before the width is divided. A frame 640 wide gives shares of
    // 210 and steps at 10, 220 and 430.
    const double share = (width - 10) / 3;
    QCOMPARE(frame.steps().value(0)->pos(), QPointF(10, 5));
    QCOMPARE(frame.steps().value(1)->pos(), QPointF(10 + share, 5));
    QCOMPARE(frame.steps().value(2)->pos(), QPointF(10 + 2 * share, 5));

    QGraphicsScene scene;
    scene.addItem(&frame);
    saveScreenshot(&scene, QStringLiteral("three-groups"));
    // A scene deletes the items it still holds. The frame lives on the stack, so it has to leave
    // before the scene is destroyed.
    scene.removeItem(&frame);
}

void tst_QuenzoProgressFrame::tagsOnlyAboveOnePercent()
{
    QuenzoProgressFrame frame;
    // Group 1 holds exactly 1 % of the units: no tag, and the next tag is
    // placed as if its share were 0.
    frame.setProgress(report({ { "a", 4950, 0, -1, false }, { "b", 100, 0, -1, false },
                               { "c", 4950, 0, -1, false }, { "d", 0, 0, -1, false } }),
                      false);
    // Of 10000 units, groups 0 and 2 hold 49.5 % each, group 1 holds 1 % and group 3 none, so two
    // tags remain.
    QCOMPARE(frame.tags().keys(), (QList<int>{ 0, 2 }));
    const double barWidth = frame.bar()->rect().width();
    const int tagWidth = frame.tags().value(0)->pixmap().width();
    // A tag is centred on the point where its group's share of the bar ends.
    QCOMPARE(frame.tags().value(0)->pos(), QPointF(0.495 * barWidth - tagWidth * 0.5, 28));
    // 0.99 is 0.495 + 0 + 0.495. Had the skipped group's 0.01 been counted, this tag would sit at
    // the very end of the bar.
    QCOMPARE(frame.tags().value(2)->pos(), QPointF(0.99 * barWidth - tagWidth * 0.5, 28));

    // A tag goes when its group falls to 1 % or less.
    frame.setProgress(report({ { "a", 1, 0, -1, false }, { "b", 100, 0, -1, false },
                               { "c", 4950, 0, -1, false }, { "d", 0, 0, -1, false } }),
                      false);
    // The total is now 5051 units: group 0 drops to about 0.02 % and loses its tag, while group 1
    // rises to about 1.98 % and gains one.
    QCOMPARE(frame.tags().keys(), (QList<int>{ 1, 2 }));
}

void tst_QuenzoProgressFrame::sameFractionChangesNothing()
{
    QuenzoProgressBar bar;
    Progress first(0.5);
    first.setMessage(QStringLiteral("first"));
    bar.setProgress(first);
    QVERIFY(bar.isAnimated());
    Progress second(0.5);
    second.setMessage(QStringLiteral("second"));
    bar.setProgress(second);
    // A report with an unchanged fraction is dropped whole, so even its new message does not get
    // through.
    QCOMPARE(bar.progress().message(), QStringLiteral("first"));
    QCOMPARE(bar.fillWidth(), int(bar.rect().width() * 0.5));
}

void tst_QuenzoProgressFrame::zeroEmptiesWithoutTimer()
{
    QuenzoProgressBar bar;
    bar.setProgress(Progress(0.0));
    QVERIFY(!bar.isAnimated());
    QCOMPARE(bar.fillWidth(), 0);
}

// The first reports of an update come at 0 % after a list fetched at
// 100 %: the track is drawn empty, as the percentage says.
void tst_QuenzoProgressFrame::zeroAfterAFullReportPaintsAnEmptyTrack()
{
    QuenzoProgressBar bar;
    bar.setProgress(Progress(1.0));
    const int width = int(bar.rect().width());
    // Ranges rather than one exact colour leave room for shading in the painted bar. The plain
    // green #a7da23 (167, 218, 35) passes, and the yellow #fac934 fails on its red of 250.
    auto isGreen = [](const QColor& c) { return c.green() > 150 && c.blue() < 120 && c.red() < 200; };
    QVERIFY(isGreen(paintItem(&bar).pixelColor(width / 2, 18)));
    QCOMPARE(bar.fillWidth(), width);

    bar.setProgress(report({ { "a", 50, 0, -1, false }, { "b", 50, 0, -1, false } }));
    const QImage image = paintItem(&bar);
    QCOMPARE(bar.fillWidth(), 0);
    // Samples one row every 7 pixels and leaves out the outermost 2 at each end, so a leftover of
    // the full bar shows up wherever it lies.
    for (int x = 2; x < width - 2; x += 7)
        QVERIFY2(!isGreen(image.pixelColor(x, 18)), qPrintable(QString::number(x)));
}

void tst_QuenzoProgressFrame::groupsWithoutTotalUnits()
{
    QuenzoProgressBar bar;
    Progress progress = report({ { "a", 10, 5, -1, false } });
    // Overwrites the sums while the group still says 5 of 10. A share taken against this total
    // would divide by zero; the bar has to paint and report no fill, even with a smooth progress
    // of 0.5.
    progress.setUnits(0, 0);
    progress.setSmoothProgress(0.5);
    bar.setProgress(progress);
    paintItem(&bar);
    QCOMPARE(bar.fillWidth(), 0);
}

void tst_QuenzoProgressFrame::paintsOneSegmentPerGroup()
{
    QuenzoProgressBar bar;
    bar.setProgress(report({ { "a", 50, 50, -1, true }, { "b", 50, 25, -1, false } }));
    const QImage image = paintItem(&bar);
    const int width = int(bar.rect().width());
    // Each segment is cut to whole pixels before the sum, which can differ from cutting once. A
    // width of 103 gives 51 + 25 = 76, where 0.75 of it would give 77.
    QCOMPARE(bar.fillWidth(), int(width * 0.5) + int(width * 0.25));
    // Both groups of a two-group update are yellow; the rest of the track
    // shows no group colour.
    auto isYellow = [](const QColor& c) { return c.red() > 150 && c.green() > 120 && c.blue() < 120; };
    // The three points are the middles of the first segment (0 to 1/2), the second (1/2 to 3/4)
    // and the empty rest (3/4 to 1).
    QVERIFY(isYellow(image.pixelColor(width / 4, 18)));
    QVERIFY(isYellow(image.pixelColor(width * 5 / 8, 18)));
    QVERIFY(!isYellow(image.pixelColor(width * 7 / 8, 18)));

    QGraphicsScene scene;
    scene.addItem(&bar);
    saveScreenshot(&scene, QStringLiteral("bar-two-groups"));
    scene.removeItem(&bar);
}

QTEST_MAIN(tst_QuenzoProgressFrame)
#include "tst_QuenzoProgressFrame.moc"
