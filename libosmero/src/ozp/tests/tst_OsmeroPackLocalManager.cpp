/*
 * Checks extraction of single entries from a pack's data file, both through a write callback and
 * into a directory. init() rebuilds the data and its matching headers before each test call, so a
 * test can alter a copied header or shorten the data without affecting the next. Failure tests
 * combine one such defect with an expected log text, and the directory tests also look at the
 * disk, for files outside the root or an old file that was lost.
 */
#include <bvo/osmero/ozp/OsmeroPackLocalManager.h>

#include "HostilePaths.h"
#include "LogCapture.h"
#include "PackTestHelpers.h"

#include <QBuffer>
#include <QtTest>

using bvo::PathGate;
using bvo::osmero::OsmeroPack;
using bvo::osmero::OsmeroPackLocalManager;
using namespace packtest;

// A data file made by hand: three entries back to back.
class tst_OsmeroPackLocalManager : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this by its name before each row, but after the _data function. The rows
    // therefore carry an index and not an entry, as the lists may still be empty when they are
    // made.
    void init();
    void extractsEachEntry_data();
    void extractsEachEntry();
    void refusesBadEntries_data();
    void refusesBadEntries();
    void withoutArchive();
    void extractToConfinesThePath_data();
    void extractToConfinesThePath();
    void extractToKeepsTheOldFileOnFailure_data();
    void extractToKeepsTheOldFileOnFailure();

private:
    // Fills a header that agrees with the given bytes: md5, crc32 and size describe the unpacked
    // content, packedMd5 and packedSize the stored form. Without zip the algorithm list stays
    // empty, which means stored as is.
    OsmeroPack::Header entry(const QString& path, const QByteArray& content, quint64 offset,
                             const QByteArray& packed, bool zip) const;

    QByteArray m_data;
    QList<QByteArray> m_contents;
    QList<OsmeroPack::Header> m_headers;
};

OsmeroPack::Header tst_OsmeroPackLocalManager::entry(const QString& path,
                                                     const QByteArray& content, quint64 offset,
                                                     const QByteArray& packed, bool zip) const
{
    OsmeroPack::Header h;
    h.path = path;
    h.md5 = md5(content);
    h.packedMd5 = md5(packed);
    h.crc32 = crc32(content);
    h.size = quint32(content.size());
    h.packedSize = quint32(packed.size());
    h.offset = offset;
    if (zip)
        h.algorithms = {OsmeroPack::ZipCompression};
    return h;
}

void tst_OsmeroPackLocalManager::init()
{
    m_contents = {QByteArray("first file\n").repeated(3000), pseudoRandom(25000, 1),
                  QByteArray("stored as is")};
    m_data.clear();
    m_headers.clear();
    for (int i = 0; i < m_contents.size(); ++i) {
        // Entries 0 and 1 are deflated, entry 2 is stored.
        const bool zip = i < 2;
        const QByteArray packed = zip ? rawDeflate(m_contents[i]) : m_contents[i];
        // The offset is the size of the data so far, so the header must be made before the packed
        // bytes are appended.
        m_headers << entry(QString("dir/file%1").arg(i), m_contents[i], quint64(m_data.size()),
                           packed, zip);
        m_data.append(packed);
    }
}

void tst_OsmeroPackLocalManager::extractsEachEntry_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("text, deflated") << 0;
    QTest::newRow("random, deflated, spans several reads") << 1;
    QTest::newRow("stored, last") << 2;
}

void tst_OsmeroPackLocalManager::extractsEachEntry()
{
    QFETCH(int, index);
    QTemporaryDir dir;
    const QString path = dir.filePath("pack.ozpc");
    QVERIFY(writeFile(path, m_data));

    QFile archive(path); // opened by the manager
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    OsmeroPackLocalManager manager(&archive);
    QVERIFY(manager.extract(m_headers[index], &WriteSink::writeToDevice, &out));
    QVERIFY2(out.data() == m_contents[index], "extracted bytes differ");
}

void tst_OsmeroPackLocalManager::refusesBadEntries_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("field");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("cutData");
    QTest::addColumn<QString>("log");

    // A positive value counts from the end of the data: 1 gives an offset one byte past it.
    QTest::newRow("offset beyond the data file")
        << 0 << "offset" << qint64(1) << 0 << "Can not seek to ";
    // Cutting 100 bytes removes the 12 of the stored entry and the last 88 of entry 1, whose
    // decoder then never sees its end.
    QTest::newRow("data file ends early")
        << 1 << "" << qint64(0) << 100 << "Extracting dir/file1 : Finalization failed";
    QTest::newRow("packed size 0, size not")
        << 0 << "packedSize" << qint64(0) << 0 << "Extracting dir/file0 : Initialization failed";
    // The header asks for a delta but the manager has been given no dictionary, so it fails before
    // any data is decoded.
    QTest::newRow("delta without dictionary")
        << 0 << "delta" << qint64(0) << 0 << "Extracting dir/file0 : Initialization failed";
    // Starting 3 bytes early feeds the tail of entry 0 to the decoder of entry 1. This needs an
    // entry whose offset is not 0.
    QTest::newRow("corrupt deflate")
        << 1 << "offset" << qint64(-3) << 0 << "Extracting dir/file1 : decoding failed";
}

void tst_OsmeroPackLocalManager::refusesBadEntries()
{
    QFETCH(int, index);
    QFETCH(QString, field);
    QFETCH(qint64, value);
    QFETCH(int, cutData);
    QFETCH(QString, log);

    OsmeroPack::Header h = m_headers[index];
    // "packedSize" and "delta" ignore the value, and an empty field leaves the header intact for
    // the row that only cuts the data.
    if (field == "offset")
        h.offset = value > 0 ? quint64(m_data.size() + value) : h.offset + value;
    else if (field == "packedSize")
        h.packedSize = 0;
    else if (field == "delta")
        h.algorithms.append(OsmeroPack::OpenVcDiffCompression);

    // Left closed on purpose: the manager opens the device itself.
    QBuffer archive;
    archive.setData(m_data.left(m_data.size() - cutData));
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    LogCapture capture;
    OsmeroPackLocalManager manager(&archive);
    QVERIFY(!manager.extract(h, &WriteSink::writeToDevice, &out));
    QVERIFY2(capture.contains(log, 5), qPrintable(capture.messages().join('\n')));
}

void tst_OsmeroPackLocalManager::withoutArchive()
{
    LogCapture capture;
    // Not opened, since both extractions must fail before there is anything to write.
    QBuffer out;
    OsmeroPackLocalManager none(nullptr);
    QVERIFY(!none.extract(m_headers[0], &WriteSink::writeToDevice, &out));
    QVERIFY(capture.contains("NULL Archive", 5));

    // The QFile object is valid but its directory does not exist, so it is the opening that fails,
    // with a message different from the one for a null archive.
    QFile missing(QDir::temp().filePath("no/such/dir/pack.ozpc"));
    OsmeroPackLocalManager unreadable(&missing);
    QVERIFY(!unreadable.extract(m_headers[0], &WriteSink::writeToDevice, &out));
    QVERIFY(capture.contains("Archive Can not be open", 5));
}

void tst_OsmeroPackLocalManager::extractToConfinesThePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");

    QTest::newRow("plain") << "a.txt" << true << QString();
    QTest::newRow("subdirectories made") << "sub/dir/a.txt" << true << QString();
    for (const HostilePath& row : acceptedPaths())
        QTest::newRow(row.what) << row.path << true << QString();
    // The expected reason comes from the rule stored with each path, so a path refused by the
    // wrong rule fails the test too.
    for (const HostilePath& row : hostilePaths())
        QTest::newRow(row.what) << row.path << false << PathGate::ruleText(row.rule);
}

void tst_OsmeroPackLocalManager::extractToConfinesThePath()
{
    QFETCH(QString, path);
    QFETCH(bool, ok);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    // Two levels below the temporary directory, so a path that climbs one or two levels still
    // lands inside it, where the checks below can find the file.
    const QString root = dir.filePath("root/inner");
    QVERIFY(QDir().mkpath(root));
    QBuffer archive;
    archive.setData(m_data);
    // Only the path is replaced; data and digests stay valid, so a refusal can come from the path
    // alone.
    OsmeroPack::Header h = m_headers[0];
    h.path = path;

    LogCapture capture;
    OsmeroPackLocalManager manager(&archive);
    QCOMPARE(manager.extractTo(h, root), ok);
    if (ok) {
        QVERIFY(readFile(QDir(root).filePath(path)) == m_contents[0]);
    } else {
        QVERIFY2(capture.contains("path refused: " + reason, 5), qPrintable(capture.messages().join('\n')));
        QVERIFY2(!QFile::exists(dir.filePath("root/escaped.txt"))
                     && !QFile::exists(dir.filePath("escaped.txt")),
                 "a file was written outside the directory");
    }
}

void tst_OsmeroPackLocalManager::extractToKeepsTheOldFileOnFailure_data()
{
    QTest::addColumn<int>("cutData");
    QTest::addColumn<int>("sizeDelta");
    QTest::addColumn<QString>("log");

    QTest::newRow("data file cut short") << 100 << 0 << "Finalization failed";
    // The header announces 24990 bytes while the data decodes to 25000.
    QTest::newRow("decodes past its announced size") << 0 << -10 << "decoding failed";
}

void tst_OsmeroPackLocalManager::extractToKeepsTheOldFileOnFailure()
{
    QFETCH(int, cutData);
    QFETCH(int, sizeDelta);
    QFETCH(QString, log);

    QTemporaryDir dir;
    const QString target = dir.filePath("dir/file1");
    QVERIFY(QDir().mkpath(dir.filePath("dir")));
    // Puts a file where entry 1 will go, because its path is "dir/file1".
    QVERIFY(writeFile(target, "old content"));

    QBuffer archive;
    archive.setData(m_data.left(m_data.size() - cutData));
    OsmeroPack::Header h = m_headers[1];
    // The sum is made in int so that the negative delta is added as a signed number.
    h.size = quint32(int(h.size) + sizeDelta);
    LogCapture capture;
    OsmeroPackLocalManager manager(&archive);
    QVERIFY(!manager.extractTo(h, dir.path()));
    QVERIFY2(capture.contains(log, 5), qPrintable(capture.messages().join('\n')));
    QCOMPARE(readFile(target), QByteArray("old content"));
    // Hidden files are listed as well, so a temporary file left behind by the failed extraction
    // would show up.
    QCOMPARE(QDir(dir.filePath("dir")).entryList(QDir::Files | QDir::Hidden),
             QStringList({"file1"}));

    // QBuffer::setData() has no effect on an open buffer, so it must be closed before the full
    // data is put in.
    archive.close();
    archive.setData(m_data);
    // The same manager has to work again after a failure, and this time the old file is replaced.
    QVERIFY(manager.extractTo(m_headers[1], dir.path()));
    QVERIFY(readFile(target) == m_contents[1]);
}

QTEST_GUILESS_MAIN(tst_OsmeroPackLocalManager)
#include "tst_OsmeroPackLocalManager.moc"
