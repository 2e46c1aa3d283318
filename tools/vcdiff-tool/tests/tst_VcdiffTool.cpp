/*
 * Runs the built vcdiff-tool as a separate process and judges it by its exit code, its stderr and
 * the files it leaves. One test encodes and decodes a target and compares the bytes, in both delta
 * formats. The other feeds decode bad deltas and checks that the output path is left as it was.
 * Each row works in its own temporary directory.
 */
#include "DeltaFixtures.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace DeltaFixtures;

namespace {

QString toolPath()
{
    return QString::fromLocal8Bit(qgetenv("OSMERO_BINARY_DIR")) + QStringLiteral("/bin/vcdiff-tool");
}

// exitCode is -1 when the tool crashed, did not start or ran out of time, so it cannot be mistaken
// for a code the tool returned.
struct Run
{
    int exitCode;
    QByteArray error;
};

Run runTool(const QStringList& arguments)
{
    QProcess process;
    process.start(toolPath(), arguments);
    if (!process.waitForFinished(60000))
        return {-1, "vcdiff-tool did not finish"};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardError()};
}

} // namespace

class tst_VcdiffTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrips_data();
    void roundTrips();
    void failureLeavesNoOutput_data();
    void failureLeavesNoOutput();
};

void tst_VcdiffTool::initTestCase()
{
    // A failure here makes QtTest skip the other tests, which gives one clear message instead of
    // one per row.
    QVERIFY2(QFileInfo(toolPath()).isExecutable(),
             qPrintable("vcdiff-tool not built at " + toolPath()));
}

void tst_VcdiffTool::roundTrips_data()
{
    QTest::addColumn<QStringList>("encodeOptions");
    QTest::newRow("standard") << QStringList();
    QTest::newRow("interleaved") << QStringList{"--interleaved"};
}

void tst_VcdiffTool::roundTrips()
{
    QFETCH(QStringList, encodeOptions);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray dictionary = wordBytes(200 * 1024, 41);
    const QByteArray target = edited(dictionary, 100, 42);
    QVERIFY(writeFile(dir.filePath("dict"), dictionary));
    QVERIFY(writeFile(dir.filePath("target"), target));

    // The option goes between the command and the paths, the one place where main accepts it.
    // decode takes no such option, as the decoder tells the format from the delta's version byte.
    Run run = runTool(QStringList{"encode"} + encodeOptions
                      + QStringList{dir.filePath("dict"), dir.filePath("target"), dir.filePath("delta")});
    QVERIFY2(run.exitCode == 0, run.error.constData());
    run = runTool({"decode", dir.filePath("dict"), dir.filePath("delta"), dir.filePath("out")});
    QVERIFY2(run.exitCode == 0, run.error.constData());
    QVERIFY2(readFile(dir.filePath("out")) == target, "decoded file differs from the target");
}

void tst_VcdiffTool::failureLeavesNoOutput_data()
{
    QTest::addColumn<QByteArray>("delta");
    QTest::addColumn<bool>("outputExisted");
    QTest::addColumn<QByteArray>("reason");

    // The length is given because the literal contains zero bytes, at the first of which a plain
    // conversion would stop. These are the first 15 of the 18 bytes of hello below.
    const QByteArray truncated = QByteArray("\xD6\xC3\xC4\x00\x00\x00\x0b\x05\x00\x05\x01\x00hel", 15);
    QTest::newRow("truncated delta") << truncated << false << QByteArray("the delta ends inside a window");
    QTest::newRow("bad magic") << QByteArray("VCDIFF??") << false
                               << QByteArray("not a VCDIFF delta: bad magic bytes");
    QTest::newRow("bad delta, earlier output kept") << truncated << true
                                                    << QByteArray("the delta ends inside a window");
    const QByteArray hello("\xD6\xC3\xC4\x00\x00\x00\x0b\x05\x00\x05\x01\x00hello\x06", 18);
    const QByteArray copiesEarlierTarget("\x02\x05\x00\x08\x05\x00\x00\x02\x01\x13\x05\x00", 12);
    // A complete window comes before the refused one, so the failure arrives partway through the
    // delta rather than at its start.
    QTest::newRow("window copying earlier target") << hello + copiesEarlierTarget << false
                                                   << QByteArray("target segments are not allowed");
}

void tst_VcdiffTool::failureLeavesNoOutput()
{
    QFETCH(QByteArray, delta);
    QFETCH(bool, outputExisted);
    QFETCH(QByteArray, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath("dict"), "dictionary"));
    QVERIFY(writeFile(dir.filePath("delta"), delta));
    const QByteArray previous("an earlier target");
    // QSaveFile replaces the target only on commit, which a failed decode does not reach, so these
    // bytes have to survive.
    if (outputExisted)
        QVERIFY(writeFile(dir.filePath("out"), previous));

    const Run run = runTool({"decode", dir.filePath("dict"), dir.filePath("delta"), dir.filePath("out")});
    QVERIFY2(run.exitCode != 0, "a bad delta was decoded");
    // This also catches a crash or a timeout, which the exit code check lets through as -1: the
    // text runTool supplies for a timeout has no colon after the tool's name and no newline.
    QVERIFY2(run.error.startsWith("vcdiff-tool: ") && run.error.count('\n') == 1,
             run.error.constData());
    // Only the end is compared, since the message names the delta's temporary path before the
    // reason.
    QVERIFY2(run.error.endsWith(": " + reason + "\n"), run.error.constData());
    if (outputExisted)
        QCOMPARE(readFile(dir.filePath("out")), previous);
    else
        QVERIFY2(!QFile::exists(dir.filePath("out")), "a partial output file was left");
    // dict and delta make 2, an earlier out makes 3. A temporary left behind by QSaveFile would
    // add one, and hidden files are counted so that its name does not matter.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), outputExisted ? 3 : 2);
}

QTEST_GUILESS_MAIN(tst_VcdiffTool)
#include "tst_VcdiffTool.moc"
