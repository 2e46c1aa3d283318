/*
 * Checks the facts the gate gathers about its machine: the serial derived from a machine id file,
 * the short architecture tag, and the whole set for the running system. The first two are tested
 * with fixed inputs, so describesThisMachine can use architectureTag itself to work out what it
 * expects from uname.
 */
#include "MachineFacts.h"

#include "TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/utsname.h>

class tst_MachineFacts : public QObject
{
    Q_OBJECT

private slots:
    // The expected id was worked out apart from this code.
    void serialOf_data()
    {
        QTest::addColumn<QByteArray>("machineId"); // "<missing>": no file
        QTest::addColumn<QByteArray>("serial");
        const QByteArray derived = "a43d3e80bab0d9e84817275c132b05d8";
        // Both spellings of the id share one expected serial, so the trailing line break must not
        // count. The values are wrapped in QByteArray because Qt Test would store a bare literal
        // as a QString, which doesn't fit the column.
        QTest::newRow("as systemd writes it") << QByteArray("0123456789abcdef0123456789abcdef\n") << derived;
        QTest::newRow("without line break") << QByteArray("0123456789abcdef0123456789abcdef") << derived;
        // A missing, empty or blank file gives the literal text "(null)", not an empty serial.
        QTest::newRow("missing file") << QByteArray("<missing>") << QByteArray("(null)");
        QTest::newRow("empty file") << QByteArray() << QByteArray("(null)");
        QTest::newRow("blank file") << QByteArray(" \n") << QByteArray("(null)");
    }

    void serialOf()
    {
        QFETCH(QByteArray, machineId);
        QFETCH(QByteArray, serial);
        QTemporaryDir dir;
        const QString path = dir.filePath("machine-id");
        // The empty row still writes a file, which keeps it apart from the missing one.
        if (machineId != "<missing>")
            QVERIFY(writeFile(path, machineId));
        QCOMPARE(MachineFacts::serialOf(path), serial);
    }

    void architectureTag_data()
    {
        QTest::addColumn<QByteArray>("machine");
        QTest::addColumn<QByteArray>("tag");
        QTest::newRow("64-bit PC") << QByteArray("x86_64") << QByteArray("x64");
        QTest::newRow("32-bit PC") << QByteArray("i686") << QByteArray("x86");
        QTest::newRow("64-bit ARM") << QByteArray("aarch64") << QByteArray("arm64");
        // An unknown machine name passes through unchanged.
        QTest::newRow("other, as it is") << QByteArray("riscv64") << QByteArray("riscv64");
    }

    void architectureTag()
    {
        QFETCH(QByteArray, machine);
        QFETCH(QByteArray, tag);
        QCOMPARE(MachineFacts::architectureTag(machine), tag);
    }

    void describesThisMachine()
    {
        utsname system{};
        QCOMPARE(uname(&system), 0);
        const MachineFacts facts = MachineFacts::current();
        QCOMPARE(facts.systemName, QString("Linux"));
        QCOMPARE(facts.version.toString(), SystemVersion::fromRelease(system.release).toString());
        QCOMPARE(facts.arch, MachineFacts::architectureTag(system.machine));
        // Without a readable id file these two checks are skipped and the test can still pass.
        QFile machineId("/etc/machine-id");
        if (machineId.open(QIODevice::ReadOnly)) {
            const QByteArray raw = machineId.readAll().trimmed();
            QVERIFY2(QRegularExpression("^[0-9a-f]{32}$").match(facts.serial).hasMatch(), facts.serial.constData());
            // The shape check alone would accept the raw id, which is also 32 hex digits.
            QVERIFY2(facts.serial != raw.left(32), "the raw machine id would leave the machine");
        }
        QVERIFY(!facts.login.isEmpty());
    }
};

QTEST_APPLESS_MAIN(tst_MachineFacts)
#include "tst_MachineFacts.moc"
