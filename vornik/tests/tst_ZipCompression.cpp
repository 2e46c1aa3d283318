/*
 * Checks zip archives in both directions: files are packed and read back, an archive from another
 * tool is read, and Python reads one made here. sampleFiles() supplies the directory content and
 * zipWith() builds one-entry archives in memory for the tests of damaged data and entry names.
 * Reading goes through open(), then listEntries(), extract() or extractAll(), then close(), while
 * compress() works on an archive path without a prior open(). The failure tests look at the log
 * and at what is left on disk as well as at the return value.
 */
#include <vornik/EscapedText.h>
#include <vornik/HashCrc32.h>
#include <vornik/ZipCompression.h>

#include "HostilePaths.h"
#include "LogCapture.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Pseudo-random bytes hardly shrink under deflate, so archives made from them stay about as large
// as their input. The fixed seed gives the same bytes on each run.
QByteArray noise(int size)
{
    // Leaving the bytes uninitialized is fine only because the loop below writes each of them.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// The files of a small log directory: entry name -> content.
QMap<QString, QByteArray> sampleFiles()
{
    // QMap keeps its keys sorted, which lets the tests compare keys() directly with a sorted list
    // of entry names.
    QMap<QString, QByteArray> files;
    // 5 bytes times 5000 gives 25000 bytes of very repetitive text, the part that deflate can
    // shrink.
    files.insert(QStringLiteral("updater.log"), QByteArray("line\n").repeated(5000));
    files.insert(QStringLiteral("old/updater.1.log"), noise(300000));
    // Covers an entry of size 0, which must still be listed and extracted.
    files.insert(QStringLiteral("old/empty.log"), QByteArray());
    // Qt directory listings leave out dot files unless QDir::Hidden is given, so this entry shows
    // whether they get packed.
    files.insert(QStringLiteral(".hidden"), QByteArray("h"));
    return files;
}

// A zip archive holding one entry with the given name and bytes.
QByteArray zipWith(const QString& name, const QByteArray& bytes)
{
    // The buffers are declared before the archive object and so are destroyed after it, which
    // keeps them alive for as long as it may use them.
    QByteArray archiveBytes;
    QBuffer archiveDevice(&archiveBytes);
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    bvo::ZipCompression zip;
    // The bytes count as complete only once close() has succeeded. Any failure gives an empty
    // array, which cannot be mistaken for an archive, since even one without entries takes 22
    // bytes.
    if (!zip.open(&archiveDevice, QIODevice::WriteOnly) || !zip.add(name, &source) || !zip.close())
        return {};
    return archiveBytes;
}

} // namespace

// The tests share no members. Files they write go into a QTemporaryDir of their own, which is
// removed when the function returns, also when a failed QVERIFY leaves it early.
class tst_ZipCompression : public QObject
{
    Q_OBJECT

private slots:
    void compressDirectoryThenReadEveryEntry_data()
    {
        QTest::addColumn<bool>("fromDevice");
        QTest::newRow("opened from its path") << false;
        QTest::newRow("opened from an in-memory device") << true;
    }

    void compressDirectoryThenReadEveryEntry()
    {
        QFETCH(bool, fromDevice);
        QTemporaryDir dir;
        const QString logs = dir.filePath(QStringLiteral("logs"));
        const auto files = sampleFiles();
        // Nothing has created logs or logs/old yet, so this relies on writeFile() making missing
        // parent directories.
        for (auto it = files.begin(); it != files.end(); ++it)
            QVERIFY(writeFile(logs + QLatin1Char('/') + it.key(), it.value()));
        const QString archivePath = dir.filePath(QStringLiteral("logs.zip"));

        bvo::ZipCompression writer;
        QVERIFY2(writer.compress(archivePath, logs, 254), "compressing the log directory");
        // The contents add up to 325001 bytes and the noise saves next to nothing. Staying under
        // 325000, headers included, therefore requires the repeated text to be compressed.
        QVERIFY2(QFileInfo(archivePath).size() < 300000 + 25000, "the archive is deflated");

        QFile file(archivePath);
        QBuffer buffer;
        bvo::ZipCompression zip;
        if (fromDevice) {
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Copies the whole archive into memory, so that reading works on the buffer and not on
            // the path.
            buffer.setData(file.readAll());
            QVERIFY(buffer.open(QIODevice::ReadOnly));
            QVERIFY(zip.open(&buffer, QIODevice::ReadOnly));
        } else {
            QVERIFY(zip.open(archivePath, QIODevice::ReadOnly));
        }
        QStringList names;
        for (const bvo::ArchiveEntryPrivate& entry : zip.listEntries()) {
            names.append(entry.name);
            // Subdirectories appear only as part of a file's name, such as old/empty.log; an entry
            // of their own would fail here.
            QVERIFY(entry.isFile());
            QCOMPARE(entry.size, quint64(files.value(entry.name).size()));
            // Compares the checksum listed in the archive with one computed from the source bytes,
            // independently of extraction.
            QCOMPARE(entry.crc32, bvo::HashCrc32::crc(files.value(entry.name)));
            QBuffer out;
            QVERIFY(out.open(QIODevice::ReadWrite));
            QVERIFY2(zip.extract(entry.name, &out), qPrintable(entry.name));
            QVERIFY2(out.data() == files.value(entry.name), qPrintable(entry.name));
        }
        names.sort();
        // Catches missing entries, which the loop never visits, and unexpected empty ones, for
        // which files.value() returns an empty array that would match.
        QCOMPARE(names, QStringList(files.keys()));
        QVERIFY(zip.close());
    }

    void readsAnArchiveMadeByAnotherTool()
    {
        QFile fixture(QStringLiteral(TEST_SOURCE_DIR "/data/info-zip-sample.zip"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QByteArray bytes = fixture.readAll();
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        bvo::ZipCompression zip;
        QVERIFY(zip.open(&device, QIODevice::ReadOnly));
        const QString header = QStringLiteral("patch/{0f8fad5b-d9cb-469f-a165-70867728950e}.ozph");
        const auto entries = zip.listEntries();
        QCOMPARE(entries.size(), 2);
        // Positions matter here: the entries are expected in this order, without sorting.
        QCOMPARE(entries.at(0).name, QStringLiteral("readme.txt"));
        QCOMPARE(entries.at(1).name, header);
        QCOMPARE(entries.at(1).crc32, quint32(0x24bc95c0));
        QBuffer out;
        QVERIFY(out.open(QIODevice::ReadWrite));
        QVERIFY(zip.extract(header, &out));
        // The explicit length is needed because the text contains a zero byte, where a plain C
        // string would end: 12 characters plus 3 bytes make 15, and 100 repeats make 1500.
        QCOMPARE(out.data(), QByteArray("header bytes\x00\x01\x02", 15).repeated(100));
        QVERIFY(zip.close());
    }

    void anotherToolReadsOurArchive()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("python3 is not installed");
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source"));
        const auto files = sampleFiles();
        for (auto it = files.begin(); it != files.end(); ++it)
            QVERIFY(writeFile(source + QLatin1Char('/') + it.key(), it.value()));
        const QString archivePath = dir.filePath(QStringLiteral("ours.zip"));
        bvo::ZipCompression zip;
        QVERIFY(zip.compress(archivePath, source, 9));

        // Python's zipfile checks every entry's CRC-32 and prints the names.
        QProcess check;
        // With -c, sys.argv[1] is the first argument after the script, the archive path. testzip()
        // returns the name of the first bad entry or None, so damage trips the assert and gives a
        // non-zero exit code.
        check.start(python, {QStringLiteral("-c"),
                             QStringLiteral("import sys, zipfile\n"
                                            "z = zipfile.ZipFile(sys.argv[1])\n"
                                            "assert z.testzip() is None\n"
                                            "print('\\n'.join(sorted(z.namelist())))"),
                             archivePath});
        QVERIFY(check.waitForFinished(30000));
        QVERIFY2(check.exitCode() == 0, check.readAllStandardError().constData());
        // print ends its output with a newline, which would leave an empty last part without
        // SkipEmptyParts. Python's sorted() and QMap agree on the order of these ASCII names.
        QCOMPARE(QString::fromUtf8(check.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 QStringList(files.keys()));
    }

    void extractAllRebuildsTheDirectory()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source"));
        const auto files = sampleFiles();
        for (auto it = files.begin(); it != files.end(); ++it)
            QVERIFY(writeFile(source + QLatin1Char('/') + it.key(), it.value()));
        const QString archivePath = dir.filePath(QStringLiteral("a.zip"));
        bvo::ZipCompression zip;
        QVERIFY(zip.compress(archivePath, source, 6));

        const QString target = dir.filePath(QStringLiteral("target"));
        // The same object is used again: after compress() it must be ready for a new open().
        QVERIFY(zip.open(archivePath, QIODevice::ReadOnly));
        // The target directory does not exist yet, so extractAll() has to create it as well as old
        // below it.
        QVERIFY(zip.extractAll(target));
        QVERIFY(zip.close());
        for (auto it = files.begin(); it != files.end(); ++it)
            QVERIFY2(readFile(target + QLatin1Char('/') + it.key()) == it.value(), qPrintable(it.key()));
    }

    void emptyDirectoryGivesAnEmptyArchive()
    {
        QTemporaryDir dir;
        const QString empty = dir.filePath(QStringLiteral("empty"));
        QVERIFY(QDir().mkpath(empty));
        const QString archivePath = dir.filePath(QStringLiteral("empty.zip"));
        bvo::ZipCompression zip;
        QVERIFY(zip.compress(archivePath, empty, 254));
        // 22 bytes is the size of a zip end record without a comment, the only record that an
        // archive without entries needs.
        QCOMPARE(QFileInfo(archivePath).size(), qint64(22));
        // Starts as false so that a count of 0 is accepted only if filesCount() itself reports
        // success.
        bool ok = false;
        QCOMPARE(zip.filesCount(archivePath, &ok), 0);
        QVERIFY2(ok, "an empty zip archive opens");
    }

    void failedCompressionKeepsTheOldArchive()
    {
        QTemporaryDir dir;
        const QString archivePath = dir.filePath(QStringLiteral("keep.zip"));
        const QByteArray old = zipWith(QStringLiteral("old.txt"), "old content");
        QVERIFY(writeFile(archivePath, old));

        QMap<QString, QString> files;
        QVERIFY(writeFile(dir.filePath(QStringLiteral("a.txt")), "a"));
        // Maps entry names to source paths. One source is readable and the other does not exist,
        // and the single missing file must fail the whole call.
        files.insert(QStringLiteral("a.txt"), dir.filePath(QStringLiteral("a.txt")));
        files.insert(QStringLiteral("b.txt"), dir.filePath(QStringLiteral("missing.txt")));
        LogCapture capture;
        bvo::ZipCompression zip;
        QVERIFY(!zip.compress(archivePath, files, 6));
        QVERIFY2(capture.contains(QStringLiteral("Can not read"), 5), "the missing source is named");
        QVERIFY2(readFile(archivePath) == old, "the old archive is untouched");
        // Hidden files are listed too, so a temporary file left behind would show up even under a
        // dot name.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("a.txt"), QStringLiteral("keep.zip")}));
        QVERIFY2(!zip.isOpen(), "the archive can be used again");
    }

    void corruptArchiveFailsCleanly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("reason"); // the archive's errorString(), logged at level 5

        // Noise keeps the entry data near 4000 bytes, which leaves room to damage it without
        // touching the headers.
        const QByteArray good = zipWith(QStringLiteral("entry.ozph"), noise(4000));
        QVERIFY(!good.isEmpty());
        const QString notZip = QStringLiteral("Can not open the zip archive: Not a zip archive");
        const QString inconsistent = QStringLiteral("Can not open the zip archive: Zip archive inconsistent");

        QTest::newRow("no bytes") << QByteArray() << false << notZip;
        // At 29 times 4, or 116 bytes, this is longer than an end record, so it is not refused for
        // its length alone.
        QTest::newRow("not a zip") << QByteArray("plain text, no archive at all").repeated(4) << false << notZip;
        // A zip reader starts from the end record at the tail, which this cut and the next one
        // destroy.
        QTest::newRow("cut in half") << good.left(good.size() / 2) << false << notZip;
        QTest::newRow("without its last byte") << good.left(good.size() - 1) << false << notZip;

        QByteArray hugeCount = good;
        // Finds the signature of the end record. Searching backwards avoids stopping at the same
        // four bytes inside the noise. The offsets below count from here.
        const int end = hugeCount.lastIndexOf("PK\x05\x06");
        QVERIFY(end > 0);
        // Offsets 8 to 11 hold two 16-bit entry counts, for this disk and in total. Both become
        // 65535, far more than the file has room for.
        hugeCount[end + 8] = hugeCount[end + 9] = hugeCount[end + 10] = hugeCount[end + 11] = char(0xff);
        QTest::newRow("entry count beyond the file") << hugeCount << false << inconsistent;

        QByteArray farDirectory = good;
        // Offset 16 starts the little-endian position of the central directory. With the top byte
        // left at zero it becomes 0x7f7f7f, or 8355711, in a file of a little over 4000 bytes.
        farDirectory[end + 16] = farDirectory[end + 17] = farDirectory[end + 18] = char(0x7f);
        QTest::newRow("central directory beyond the file") << farDirectory << false << inconsistent;

        // Bytes 100 to 199 lie past the local header and well before the central directory. The
        // archive therefore still opens, and the damage shows only when the entry is read.
        QByteArray damaged = good;
        for (int i = 100; i < 200; ++i)
            damaged[i] = char(damaged.at(i) ^ 0x5a);
        QTest::newRow("damaged entry data") << damaged << true
                                            << QStringLiteral("Can not read entry.ozph from the zip archive: CRC error");
    }

    void corruptArchiveFailsCleanly()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, opens);
        QFETCH(QString, reason);
        LogCapture capture;
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        bvo::ZipCompression zip;
        QCOMPARE(zip.open(&device, QIODevice::ReadOnly), opens);
        if (opens) {
            QBuffer out;
            QVERIFY(out.open(QIODevice::WriteOnly));
            QVERIFY2(!zip.extract(QStringLiteral("entry.ozph"), &out), "damaged data is not handed out");
            QVERIFY(zip.close());
        } else {
            QVERIFY(zip.listEntries().isEmpty());
        }
        // In the row that opens, close() has succeeded by now, yet errorString() must still give
        // the reason for the failed extraction.
        QCOMPARE(zip.errorString(), reason);
        QVERIFY2(capture.messages(5).contains(reason), qPrintable(capture.messages().join(QLatin1Char('\n'))));
    }

    void unsafeEntryIsRefusedOnExtractionToDisk_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        // Rows that cannot be stored as a file entry are left out. A lone surrogate is found by
        // converting to UTF-8 and back, which replaces it and so changes the string. The row after
        // the loop covers a directory name.
        for (const HostilePath& row : hostilePaths()) {
            // A zip name is a C string of UTF-8, which holds no lone
            // surrogate; a trailing "/" marks a directory.
            if (row.path.isEmpty() || row.path.contains(QChar(0)) || row.path.endsWith(QLatin1Char('/'))
                || QString::fromUtf8(row.path.toUtf8()) != row.path)
                continue;
            QTest::newRow(row.what) << row.path << bvo::PathGate::ruleText(row.rule);
        }
        QTest::newRow("directory climbing out") << QStringLiteral("../x/") << bvo::PathGate::ruleText(bvo::PathGate::ParentComponent);
    }

    void unsafeEntryIsRefusedOnExtractionToDisk()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QByteArray bytes = zipWith(name, "payload");
        // An empty result means the archive could not be written, so there is nothing to extract
        // and the row is skipped.
        if (bytes.isEmpty())
            QSKIP("libzip does not write this name");
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        bvo::ZipCompression zip;
        QVERIFY(zip.open(&device, QIODevice::ReadOnly));
        QCOMPARE(zip.listEntries().size(), 1);
        // The name must be listed unchanged: opening and listing accept it, and the refusal comes
        // with extraction.
        QCOMPARE(zip.listEntries().first().name, name);

        LogCapture capture;
        const QString target = dir.filePath(QStringLiteral("target"));
        QVERIFY(!zip.extractAll(target));
        // The name is written escaped: the log line stays one line.
        QVERIFY2(capture.contains(bvo::EscapedText::of(QStringLiteral("Refusing entry \"%1\": %2").arg(name, reason)), 5),
                 qPrintable(capture.messages().join(QLatin1Char('\n'))));
        // Looks at the parent of target, where a name such as ../x/ would land. Target itself must
        // not have been created either.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    void acceptedEntryIsExtracted_data()
    {
        QTest::addColumn<QString>("name");
        // The counterpart of the refused names: these must pass, so that a rule made too strict is
        // noticed.
        for (const HostilePath& row : acceptedPaths())
            QTest::newRow(row.what) << row.path;
    }

    void acceptedEntryIsExtracted()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        QByteArray bytes = zipWith(name, "payload");
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        bvo::ZipCompression zip;
        QVERIFY(zip.open(&device, QIODevice::ReadOnly));
        QVERIFY(zip.extractAll(dir.path()));
        // Reads the file back under the unmodified name, so an extraction that renames the entry
        // fails.
        QCOMPARE(readFile(dir.filePath(name)), QByteArray("payload"));
    }
};

// The class is declared in a .cpp file, so its moc output has to be included below for Q_OBJECT to
// link.
QTEST_GUILESS_MAIN(tst_ZipCompression)
#include "tst_ZipCompression.moc"
