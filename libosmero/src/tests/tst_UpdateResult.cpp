/*
 * Checks that a newly made update result reports nothing, with no error, versions, flags, changes
 * or downloads, and that its shared pointer comes back out of a QVariant still pointing at the
 * same object.
 */
#include <bvo/osmero/UpdateResult.h>

#include <QtTest>

using bvo::osmero::UpdateResult;

class tst_UpdateResult : public QObject
{
    Q_OBJECT

private slots:
    void freshResultIsEmpty()
    {
        const UpdateResult result;
        QVERIFY(result.projectName.isEmpty());
        QCOMPARE(int(bvo::osmero::OsmeroError::UpdateErrorType(result.error)), 0);
        QVERIFY2(result.previousVersion.isNull() && result.newVersion.isNull(), "versions start empty");
        QVERIFY(result.modifications.isEmpty());
        QVERIFY(!result.needUpdate);
        QVERIFY(!result.needRestart);
        QVERIFY(result.downloads.isEmpty());
    }

    void travelsInVariants()
    {
        auto result = bvo::osmero::UpdateResultPtr::create();
        result->projectName = QStringLiteral("game");
        result->modifications.insert(QStringLiteral("bin/game"), bvo::osmero::FileModified);
        const QVariant variant = QVariant::fromValue(result);
        const auto back = variant.value<bvo::osmero::UpdateResultPtr>();
        // Compares addresses, not contents: a deep copy made on the way through the variant would
        // pass the next check but fail this one.
        QCOMPARE(back.data(), result.data());
        QCOMPARE(back->modifications.value(QStringLiteral("bin/game")), bvo::osmero::FileModified);
    }
};

// Runs under a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(tst_UpdateResult)
#include "tst_UpdateResult.moc"
