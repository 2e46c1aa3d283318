/*
 * Checks that qobject_cast finds the binary diff interface on a generator known only by its base
 * class pointer, and gives null for one that lacks it.
 */
#include "update/IUpdateOperationWithBinaryDiff.h"
#include "update/UpdateOperationGenerator.h"

#include <QtTest>

using namespace bvo::osmero;

namespace {

// Generators as the queue sees them: one answers the delta interface.
class PlainGenerator : public UpdateOperationGenerator
{
    Q_OBJECT

public:
    void reset() override {}
    QSharedPointer<UpdateOperation> createOperation() override { return QSharedPointer<UpdateOperation>(); }
    QSet<FileSignatureSized> updateRequestedOuputs(const QSet<FileSignature>&, QSet<FileSignatureSized>&,
                                                  bool) override
    {
        return {};
    }
};

// Q_INTERFACES makes moc add the interface to qt_metacast(); with the inheritance alone,
// qobject_cast to it would return null.
class DeltaGenerator : public PlainGenerator, public IUpdateOperationWithBinaryDiff
{
    Q_OBJECT
    Q_INTERFACES(bvo::osmero::IUpdateOperationWithBinaryDiff)

public:
    OsmeroPack::Header diffFileForOutput(const FileSignature&) const override { return OsmeroPack::Header(); }
    void downloadWithoutApplyingDiff(const FileSignature&) override {}
};

} // namespace

class tst_UpdateOperationGenerator : public QObject
{
    Q_OBJECT

private slots:
    void queueFindsTheDeltaInterface();
};

void tst_UpdateOperationGenerator::queueFindsTheDeltaInterface()
{
    DeltaGenerator delta;
    PlainGenerator plain;
    UpdateOperationGenerator* generators[] = {&delta, &plain};
    // The interface is a second base class, so its address may differ from that of the object; the
    // expected pointer is therefore made with static_cast, which applies the same shift.
    QCOMPARE(qobject_cast<IUpdateOperationWithBinaryDiff*>(generators[0]),
             static_cast<IUpdateOperationWithBinaryDiff*>(&delta));
    QVERIFY(!qobject_cast<IUpdateOperationWithBinaryDiff*>(generators[1]));
    // Asks by the id string, the key that the cast relies on, so changing the declared id breaks
    // this check.
    QCOMPARE(generators[0]->qt_metacast("bvo.osmero.IUpdateOperationWithBinaryDiff/1.0"),
             static_cast<void*>(static_cast<IUpdateOperationWithBinaryDiff*>(&delta)));
}

QTEST_GUILESS_MAIN(tst_UpdateOperationGenerator)
#include "tst_UpdateOperationGenerator.moc"
