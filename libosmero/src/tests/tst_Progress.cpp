/*
 * Checks the Progress value class, which holds figures for the whole update under group id -1 and
 * for separate groups under ids from 0 up. The tests write through the setters, then read back
 * stored values, defaults for absent groups, and figures derived from several groups or from group
 * and whole together. Each slot builds its own Progress, so no state passes between them. The last
 * slot checks the enum metadata that Qt's meta-object system exposes.
 */
#include <bvo/osmero/Progress.h>

#include <QMetaEnum>
#include <QtTest>

using bvo::osmero::Progress;
namespace OsmeroGlobalNS = bvo::osmero::OsmeroGlobalNS;
using Etas = QList<QPair<int, double>>;

class tst_Progress : public QObject
{
    Q_OBJECT

private slots:
    void fractionFillsWholeUpdate()
    {
        // A bare fraction is stored as units out of 100 on group -1, so 0.5 reads back as 50 of
        // 100. An unset eta is -1, which keeps "unknown" apart from a real 0.
        const Progress progress(0.5);
        QCOMPARE(progress.totalUnits(-1), quint64(100));
        QCOMPARE(progress.currentUnits(-1), quint64(50));
        QCOMPARE(progress.progress(-1), 0.5);
        QCOMPARE(progress.eta(-1), -1.0);
        QCOMPARE(progress.smooth(-1), 0.0);
        QCOMPARE(int(progress.step()), 0);
        // The conversion truncates: 0.999 gives 99, not 100, so an unfinished update does not show
        // as complete.
        QCOMPARE(Progress(0.999).currentUnits(-1), quint64(99));
    }

    void copyOnWrite()
    {
        Progress original;
        original.setMessage(QStringLiteral("first"));
        original.setGroupLabel(3, QStringLiteral("patch"));

        // The copy must be taken before the writes below, so that both objects start from the same
        // data. Each setter called on the copy then has to leave the original as it was, while the
        // label of group 3, which is not rewritten, still reads "patch" in the copy.
        Progress copy = original;
        copy.setMessage(QStringLiteral("second"));
        copy.setGroupCompleted(3, true);
        copy.setSpeed(12.5);
        copy.setStep(OsmeroGlobalNS::Updating);

        QCOMPARE(original.message(), QStringLiteral("first"));
        QVERIFY2(!original.completed(3), "a write on the copy reached the original");
        QCOMPARE(original.speed(), 0.0);
        QCOMPARE(copy.message(), QStringLiteral("second"));
        QVERIFY(copy.completed(3));
        QCOMPARE(copy.label(3), QStringLiteral("patch"));
        QCOMPARE(copy.step(), OsmeroGlobalNS::Updating);
    }

    void missingGroupReadsDefaults()
    {
        Progress progress;
        // Reading an absent group is allowed and yields defaults: -1 for the eta, zero, false or
        // empty for the rest.
        QCOMPARE(progress.eta(7), -1.0);
        QCOMPARE(progress.smooth(7), 0.0);
        QCOMPARE(progress.currentUnits(7), quint64(0));
        QCOMPARE(progress.totalSize(7), quint64(0));
        QVERIFY(!progress.completed(7));
        QVERIFY(progress.label(7).isEmpty());
        QCOMPARE(progress.progress(7), 0.0);

        // Setting just a label is enough to create the group, and its other fields must start from
        // the same defaults, above all an eta of -1 and not 0.
        progress.setGroupLabel(7, QStringLiteral("scripts"));
        QVERIFY(progress.groups().contains(7));
        QCOMPARE(progress.eta(7), -1.0);
        QCOMPARE(progress.totalUnits(7), quint64(0));
    }

    void groupProgressKeepsLabelAndFlag()
    {
        Progress progress;
        progress.setGroupLabel(2, QStringLiteral("files"));
        progress.setGroupCompleted(2, true);
        // The arguments after the id are smooth, eta, total units, current units, total size and
        // current size. The call updates these in an existing group and must not reset its label
        // or completed flag.
        progress.setGroupProgress(2, 0.25, 900.0, 40, 10, 4000, 1000);
        QCOMPARE(progress.label(2), QStringLiteral("files"));
        QVERIFY(progress.completed(2));
        QCOMPARE(progress.smooth(2), 0.25);
        QCOMPARE(progress.eta(2), 900.0);
        QCOMPARE(progress.totalUnits(2), quint64(40));
        QCOMPARE(progress.currentUnits(2), quint64(10));
        QCOMPARE(progress.totalSize(2), quint64(4000));
        QCOMPARE(progress.currentSize(2), quint64(1000));
    }

    void ratios()
    {
        Progress progress;
        // With nothing set the divisors are zero, and each ratio must give 0.0 instead of dividing
        // by it.
        QCOMPARE(progress.proportionOfTotal(1), 0.0);
        QCOMPARE(progress.proportionOfProgress(1), 0.0);
        QCOMPARE(progress.globalProgress(1), 0.0);

        // The whole has 200 units with 50 done, the group 80 with 20 done. That gives 20/80 = 0.25
        // within the group, 20/50 = 0.4 of the work done, 80/200 = 0.4 of the total and 20/200 =
        // 0.1 as the group's share of overall progress.
        progress.setUnits(200, 50);
        progress.setGroupProgress(1, 0, -1, 80, 20, 0, 0);
        QCOMPARE(progress.progress(1), 0.25);
        QCOMPARE(progress.proportionOfProgress(1), 0.4);
        QCOMPARE(progress.proportionOfTotal(1), 0.4);
        QCOMPARE(progress.globalProgress(1), 0.1);
    }

    void cumulatedEta_data()
    {
        QTest::addColumn<Etas>("etas");
        QTest::addColumn<int>("group");
        QTest::addColumn<double>("expected");
        // The sum includes the requested group itself. Group 2 is absent here and is skipped,
        // although eta(2) would read -1; a stored -1 within the range, as in the next row, makes
        // the whole result -1.
        QTest::newRow("sums up to the group") << Etas{{0, 1000}, {1, 500}} << 2 << 1500.0;
        QTest::newRow("unknown eta on the way") << Etas{{0, 1000}, {1, -1}} << 2 << -1.0;
        // Only ids from 0 to the requested group count, so the unknown etas of -1 and 3 do not
        // spoil 1000 + 500 = 1500.
        QTest::newRow("groups above and -1 ignored") << Etas{{-1, -1}, {0, 1000}, {1, 500}, {3, -1}} << 2 << 1500.0;
        QTest::newRow("stops at the group") << Etas{{0, 1000}, {1, 500}, {2, 250}} << 1 << 1500.0;
        QTest::newRow("no group") << Etas{} << 5 << 0.0;
    }

    void cumulatedEta()
    {
        // The Etas alias is needed here, since the comma in QPair<int, double> would split the
        // macro arguments.
        QFETCH(Etas, etas);
        QFETCH(int, group);
        QFETCH(double, expected);
        Progress progress;
        for (const auto& eta : etas)
            progress.setGroupProgress(eta.first, 0, eta.second, 0, 0, 0, 0);
        QCOMPARE(progress.cumulatedEta(group), expected);
    }

    void idsAndLabels()
    {
        Progress progress;
        // The eta of the whole update is not a group, so ids stays empty and lastGroup reports -1.
        progress.setEta(10);
        QVERIFY(progress.ids().isEmpty());
        QCOMPARE(progress.lastGroup(), -1);

        // Ids are set out of order to show that ids returns them sorted and that lastGroup is the
        // highest id, not the latest one set.
        progress.setGroupLabel(3000, QStringLiteral("custom"));
        progress.setGroupLabel(2, QStringLiteral("files"));
        progress.setGroupLabel(1001, QStringLiteral("files"));
        QCOMPARE(progress.ids(), (QList<int>{2, 1001, 3000}));
        QCOMPARE(progress.lastGroup(), 3000);
        // Two groups share this label, and the lookup gives 2, not 1001. A label that is not found
        // gives -1, the same number that stands for the whole update elsewhere.
        QCOMPARE(progress.idFromLabel(QStringLiteral("files")), 2);
        QCOMPARE(progress.idFromLabel(QStringLiteral("nothing")), -1);
    }

    void stepNamesAreKnownToQt()
    {
        const QMetaEnum steps = QMetaEnum::fromType<OsmeroGlobalNS::Step>();
        QCOMPARE(QByteArray(steps.name()), QByteArray("Step"));
        // Adding or removing a Step enumerator changes this count, so the test has to be updated
        // with the enum.
        QCOMPARE(steps.keyCount(), 8);
        QCOMPARE(QByteArray(steps.valueToKey(OsmeroGlobalNS::ComputingModifications)),
                 QByteArray("ComputingModifications"));
        QCOMPARE(OsmeroGlobalNS::staticMetaObject.indexOfEnumerator("Step") >= 0, true);
        const QMetaEnum usage = QMetaEnum::fromType<OsmeroGlobalNS::SystemResourcesUsage>();
        QVERIFY(usage.isFlag());
        QCOMPARE(usage.keyToValue("LimitedResourcesUsage"), 1);
    }
};

QTEST_GUILESS_MAIN(tst_Progress)
#include "tst_Progress.moc"
