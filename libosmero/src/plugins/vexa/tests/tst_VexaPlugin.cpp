/*
 * Tests the Vexa archive plug-in as a host meets it: found among Qt's static plug-ins, then used
 * through the general archive interface. initTestCase() stores the plug-in in m_plugin, from which
 * the other tests get their archives, so it has to pass first. Written archives are compared byte
 * for byte with ones that handMade() lays out, and many archives to be read come from there too,
 * some with one field altered. Buffers, temporary folders and captured log lines let the tests
 * look at bytes, files and messages.
 */
#include <vornik/EscapedText.h>
#include <vornik/HashCrc32.h>
#include <vornik/IArchivePlugin.h>

#include "HostilePaths.h"
#include "LogCapture.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QPluginLoader>
#include <QtPlugin>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

using Pairs = QList<QPair<QByteArray, QByteArray>>;

// qToBigEndian() writes as many bytes as the type of `value` has, so the quint16 parameter is what
// makes this two bytes: be16(9) gives 00 09.
QByteArray be16(quint16 value)
{
    QByteArray bytes(2, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The parameter is signed so that a test can write a negative trailer field: be32(-5) gives ff ff
// ff fb.
QByteArray be32(qint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A 2.1 archive laid out by hand, independently of the plug-in's writer.
QByteArray handMade(const Pairs& entries, const Pairs& properties)
{
    QByteArray data;
    QByteArray index;
    for (const auto& entry : entries) {
        // data.size() is read before the content is appended, so it is this entry's offset from
        // the data start. With "abc" then "de", the records hold offset 0, size 3 and offset 3,
        // size 2.
        index += be16(quint16(entry.first.size())) + entry.first + be32(data.size()) + be32(entry.second.size());
        data += entry.second;
    }
    QByteArray propertyRecords;
    for (const auto& property : properties)
        propertyRecords += be16(quint16(property.first.size())) + property.first
            + be16(quint16(property.second.size())) + property.second;
    // Trailer positions count from the first byte of the file, hence the 2 for the version bytes,
    // while entry offsets count from the data start. One entry "a" holding "abc" puts the index at
    // 5 and, after its 11 bytes, the properties at 16.
    const qint32 dataEnd = 2 + data.size();
    return QByteArray("\x02\x01", 2) + data + index + propertyRecords + be32(2) + be32(data.size())
        + be32(dataEnd) + be32(entries.size()) + be32(dataEnd + index.size()) + be32(properties.size());
}

// Trailer fields: 0 data start, 1 data size, 2 index offset, 3 entry count,
// 4 properties offset, 5 property count.
QByteArray withTrailerField(QByteArray bytes, int field, qint32 value)
{
    // Four bytes replace four, so nothing moves: field 2 of the 26-byte empty archive is at 26 -
    // 24 + 8 = 10. `bytes` is a copy, so rows can share one base archive.
    bytes.replace(bytes.size() - 24 + 4 * field, 4, be32(value));
    return bytes;
}

// The fixed seed gives the same bytes at each call, so a failing run can be repeated.
QByteArray noise(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// A buffer that takes no byte beyond `limit`, as a full disk would.
class LimitedBuffer : public QBuffer
{
public:
    // An absolute position, not a size per write; a test may change it between calls.
    qint64 limit = std::numeric_limits<qint64>::max();

protected:
    qint64 writeData(const char* data, qint64 length) override
    {
        // A write that crosses the limit is cut short and returns the smaller count; one that
        // starts at or past it fails. With limit 106 and position 6, 1000 bytes are cut to 100.
        const qint64 room = limit - pos();
        if (room <= 0)
            return -1;
        return QBuffer::writeData(data, qMin(length, room));
    }
};

} // namespace

// Qt Test runs initTestCase() before the other private slots. A slot ending in _data supplies the
// rows that the slot of the same name without the ending reads with QFETCH.
class tst_VexaPlugin : public QObject
{
    Q_OBJECT

private:
    // Not owned: it points to the instance that Qt keeps for the static plug-in.
    bvo::IArchivePlugin* m_plugin = nullptr;

    QSharedPointer<bvo::AbstractArchive> archive() { return m_plugin->instance(); }

    // Writes a whole archive to `device` and returns it closed, or null as soon as a step fails,
    // so that callers can put the call straight into QVERIFY().
    QSharedPointer<bvo::AbstractArchive> write(QIODevice* device, const Pairs& entries, const Pairs& properties)
    {
        auto vexa = archive();
        if (!vexa->open(device, QIODevice::WriteOnly))
            return {};
        for (const auto& entry : entries) {
            // The source lives for one turn of the loop, so add() has to take the content during
            // the call and leave nothing to be read at close().
            QBuffer source;
            source.setData(entry.second);
            source.open(QIODevice::ReadOnly);
            if (!vexa->add(QString::fromUtf8(entry.first), &source))
                return {};
        }
        for (const auto& property : properties)
            vexa->setArchiveProperty(QString::fromUtf8(property.first), property.second);
        return vexa->close() ? vexa : nullptr;
    }

private slots:
    void initTestCase()
    {
        const QVector<QStaticPlugin> plugins = QPluginLoader::staticPlugins();
        // The class name in the metadata comes from moc, so it is VexaPlugin although the import
        // below uses the name vexaplugin.
        const auto vexa = std::find_if(plugins.begin(), plugins.end(), [](const QStaticPlugin& plugin) {
            return plugin.metaData().value(QStringLiteral("className")).toString() == QLatin1String("VexaPlugin");
        });
        QVERIFY2(vexa != plugins.end(), "the imported plug-in is among the static plug-ins");
        // The identifier is spelled out instead of taken from the interface's macro, so that a
        // change to it fails here.
        QCOMPARE(vexa->metaData().value(QStringLiteral("IID")).toString(),
                 QStringLiteral("bvo.vornik.IArchivePlugin/0.1"));
        QVERIFY(QPluginLoader::staticInstances().contains(vexa->instance()));
        m_plugin = qobject_cast<bvo::IArchivePlugin*>(vexa->instance());
        QVERIFY2(m_plugin, "the plug-in answers for the archive plug-in interface");
    }

    void instanceGivesANewArchiveEachCall()
    {
        const auto first = archive();
        const auto second = archive();
        QVERIFY(first && second);
        QVERIFY(first != second);
        QCOMPARE(first->levelFromPredefinedValue(254), 0);
    }

    // 26 bytes is the least a 2.1 archive can have: the 2 version bytes and the 24-byte trailer,
    // with nothing between them.
    void emptyFixtureReadsAsEmpty()
    {
        const QString fixture = QStringLiteral(TEST_SOURCE_DIR "/data/empty.vexa");
        QCOMPARE(QFileInfo(fixture).size(), qint64(26));
        auto vexa = archive();
        QVERIFY(vexa->open(fixture, QIODevice::ReadOnly));
        QVERIFY(vexa->listEntries().isEmpty());
        QVERIFY(vexa->archiveProperties().isEmpty());
        QVERIFY(vexa->close());
    }

    // Writes once through a device and once by path, since open() takes either. Comparing hex text
    // makes a failure readable.
    void newEmptyArchiveIsTheFixture()
    {
        const QByteArray fixture = readFile(QStringLiteral(TEST_SOURCE_DIR "/data/empty.vexa"));
        QByteArray bytes;
        QBuffer device(&bytes);
        QVERIFY(write(&device, {}, {}));
        QCOMPARE(bytes.toHex(' '), fixture.toHex(' '));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("empty.vexa"));
        auto vexa = archive();
        QVERIFY(vexa->open(path, QIODevice::WriteOnly));
        QVERIFY(vexa->close());
        QCOMPARE(readFile(path).toHex(' '), fixture.toHex(' '));
    }

    // The third column is the property order expected in the file: z is set before m, but the
    // records go by key. Entries keep the order in which they were added, and the empty "e" checks
    // a record of size 0, at offset 5 + 10 = 15.
    void layoutMatchesTheFormat_data()
    {
        QTest::addColumn<Pairs>("entries");
        QTest::addColumn<Pairs>("properties");
        QTest::addColumn<Pairs>("sortedTextProperties");
        QTest::newRow("one entry of 3 bytes") << Pairs{{"a", "abc"}} << Pairs() << Pairs();
        QTest::newRow("entries in their order, properties by key")
            << Pairs{{"B", "first"}, {"A", "second one"}, {"e", ""}} << Pairs{{"z", "7"}, {"m", "text"}}
            << Pairs{{"m", "text"}, {"z", "7"}};
    }

    void layoutMatchesTheFormat()
    {
        QFETCH(Pairs, entries);
        QFETCH(Pairs, properties);
        QFETCH(Pairs, sortedTextProperties);
        QByteArray bytes;
        QBuffer device(&bytes);
        QVERIFY(write(&device, entries, properties));
        QCOMPARE(bytes.toHex(' '), handMade(entries, sortedTextProperties).toHex(' '));
    }

    // The format holds property values as text, so the types are lost on the way. The test also
    // closes one archive object and opens it again on the same buffer.
    void nonTextPropertiesComeBackAsText()
    {
        QByteArray bytes;
        QBuffer device(&bytes);
        auto vexa = archive();
        QVERIFY(vexa->open(&device, QIODevice::WriteOnly));
        vexa->setArchiveProperty(QStringLiteral("count"), 7);
        vexa->setArchiveProperty(QStringLiteral("ratio"), 1.5);
        QVERIFY(vexa->close());
        QVERIFY(vexa->open(&device, QIODevice::ReadOnly));
        const QMap<QString, QVariant> expected{{QStringLiteral("count"), QStringLiteral("7")},
                                               {QStringLiteral("ratio"), QStringLiteral("1.5")}};
        QCOMPARE(vexa->archiveProperties(), expected);
    }

    void writeThenReadThroughThePlugin()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("round.vexa"));
        const Pairs entries{{"small", "abc"},
                            {"big", noise(300000)},
                            {"empty", ""},
                            {QStringLiteral("dir/\u00fcber.txt").toUtf8(), "unicode name"}};
        auto writer = archive();
        QVERIFY(writer->open(path, QIODevice::WriteOnly));
        for (const auto& entry : entries) {
            QBuffer source;
            source.setData(entry.second);
            QVERIFY(source.open(QIODevice::ReadOnly));
            QVERIFY(writer->add(QString::fromUtf8(entry.first), &source));
        }
        writer->setArchiveProperty(QStringLiteral("label"), QStringLiteral("patch 1.0 -> 1.1"));
        QVERIFY(writer->close());

        auto reader = archive();
        QVERIFY(reader->open(path, QIODevice::ReadOnly));
        const auto read = reader->listEntries();
        QCOMPARE(read.size(), entries.size());
        // Offsets follow each other without gaps: 0, 3, 300003 and 300003 again, because the empty
        // entry adds nothing.
        quint64 offset = 0;
        for (int i = 0; i < entries.size(); ++i) {
            QCOMPARE(read.at(i).name, QString::fromUtf8(entries.at(i).first));
            QCOMPARE(read.at(i).size, quint64(entries.at(i).second.size()));
            QCOMPARE(read.at(i).offset, offset);
            // An index record has no checksum field, so this value has to be worked out from the
            // data area.
            QCOMPARE(read.at(i).crc32, bvo::HashCrc32::crc(entries.at(i).second));
            QVERIFY(read.at(i).isFile());
            offset += read.at(i).size;
            QBuffer out;
            QVERIFY(out.open(QIODevice::WriteOnly));
            QVERIFY(reader->extract(read.at(i).name, &out));
            // Reports the entry's name on a mismatch, where QCOMPARE would print content of up to
            // 300000 bytes.
            QVERIFY2(out.data() == entries.at(i).second, entries.at(i).first.constData());
        }
        QCOMPARE(reader->archiveProperties().value(QStringLiteral("label")).toString(),
                 QStringLiteral("patch 1.0 -> 1.1"));

        const QString target = dir.filePath(QStringLiteral("out"));
        QVERIFY(reader->extractAll(target));
        for (const auto& entry : entries)
            QVERIFY(readFile(target + QLatin1Char('/') + QString::fromUtf8(entry.first)) == entry.second);
        QVERIFY(reader->close());
    }

    void readWriteSessionAppendsAnEntry_data()
    {
        QTest::addColumn<bool>("byPath");
        QTest::newRow("on an open file") << false;
        QTest::newRow("by path") << true;
    }

    void readWriteSessionAppendsAnEntry()
    {
        QFETCH(bool, byPath);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("grow.vexa"));
        // A's data ends at 13, where the old index begins. C's 6 bytes have to land there, with
        // index, properties and trailer laid down again behind them, so the file grows from 54 to
        // 71 bytes.
        const QByteArray before = handMade({{"A", "first entry"}}, {{"k", "v"}});
        QVERIFY(writeFile(path, before));

        QFile file(path);
        auto vexa = archive();
        // `file` is handed over unopened, so open() has to open it as well.
        QVERIFY(byPath ? vexa->open(path, QIODevice::ReadWrite) : vexa->open(&file, QIODevice::ReadWrite));
        QCOMPARE(vexa->listEntries().size(), 1);
        QBuffer source;
        source.setData("second");
        QVERIFY(source.open(QIODevice::ReadOnly));
        QVERIFY(vexa->add(QStringLiteral("C"), &source));
        QVERIFY(vexa->close());

        const QByteArray after = readFile(path);
        // "k" is expected although this session did not set it: properties that were read have to
        // be written back.
        QCOMPARE(after.toHex(' '), handMade({{"A", "first entry"}, {"C", "second"}}, {{"k", "v"}}).toHex(' '));
    }

    void closingWithoutChangesKeepsTheBytes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("read only") << int(QIODevice::ReadOnly);
        QTest::newRow("read and write") << int(QIODevice::ReadWrite);
    }

    // Opening for reading and writing is not itself a change, so close() must leave the same bytes
    // in both modes.
    void closingWithoutChangesKeepsTheBytes()
    {
        QFETCH(int, mode);
        const QByteArray original = handMade({{"A", "x"}, {"B", "yz"}}, {{"p", "q"}});
        QByteArray bytes = original;
        QBuffer device(&bytes);
        auto vexa = archive();
        QVERIFY(vexa->open(&device, QIODevice::OpenMode(mode)));
        QCOMPARE(vexa->listEntries().size(), 2);
        QVERIFY(vexa->close());
        QCOMPARE(bytes.toHex(' '), original.toHex(' '));
    }

    // The bytes are compared before close(), to show that the refused calls wrote nothing, and
    // again after it, to show that closing did not write on their account.
    void refusedChangesLeaveTheArchiveAlone()
    {
        const QByteArray original = handMade({{"A", "x"}}, {});
        QByteArray bytes = original;
        QBuffer device(&bytes);
        auto vexa = archive();
        QVERIFY(vexa->open(&device, QIODevice::ReadWrite));
        QBuffer source;
        source.setData("dir");
        QVERIFY(source.open(QIODevice::ReadOnly));
        QVERIFY2(!vexa->add(QStringLiteral("d"), &source, 0, {}, bvo::AbstractArchive::DirectoryEntry),
                 "only file entries are stored");
        QVERIFY2(!vexa->remove(vexa->listEntries().first()), "entries can not be removed");
        QCOMPARE(bytes, original);
        QCOMPARE(vexa->listEntries().size(), 1);
        QVERIFY(vexa->close());
        QCOMPARE(bytes, original);
    }

    void failedAddKeepsTheArchiveReadable()
    {
        LimitedBuffer device;
        auto vexa = archive();
        QVERIFY(vexa->open(&device, QIODevice::WriteOnly));
        QBuffer first;
        first.setData("kept");
        QVERIFY(first.open(QIODevice::ReadOnly));
        QVERIFY(vexa->add(QStringLiteral("A"), &first));
        // Room for the version bytes, "kept" and the first 100 of B's 1000 bytes, so that B fails
        // partway.
        device.limit = 2 + 4 + 100;
        QBuffer second;
        second.setData(noise(1000));
        QVERIFY(second.open(QIODevice::ReadOnly));
        LogCapture capture;
        QVERIFY(!vexa->add(QStringLiteral("B"), &second));
        QVERIFY(capture.contains(QStringLiteral("Can not write B content in archive"), 5));
        device.limit = std::numeric_limits<qint64>::max();
        QVERIFY(vexa->close());
        // The whole buffer has to be the 41-byte archive with A alone: the partial B may neither
        // be listed nor leave bytes behind the trailer.
        QCOMPARE(device.data().toHex(' '), handMade({{"A", "kept"}}, {}).toHex(' '));
    }

    void hostileArchiveFailsCleanly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason"); // the archive's errorString(), logged at level 5
        const QByteArray empty = handMade({}, {});
        // 46 bytes: data at 2, index at 5, properties at 16, trailer at 22. In `empty` the trailer
        // starts at 2.
        const QByteArray one = handMade({{"a", "abc"}}, {{"k", "v"}});

        QTest::newRow("one byte") << QByteArray("\x02") << QStringLiteral("Can not read version");
        QTest::newRow("25 bytes") << (QByteArray("\x02\x01", 2) + QByteArray(23, '\0'))
                                  << QStringLiteral("Header to short !");
        // The explicit length matters: without it the zero byte would end the array after one
        // byte.
        QTest::newRow("other version") << QByteArray(empty).replace(0, 2, QByteArray("\x01\x00", 2))
                                       << QStringLiteral("Unrecognized version 1.0");
        QTest::newRow("index beyond the file") << withTrailerField(empty, 2, 1000)
                                               << QStringLiteral("Can not seek to 1000.");
        // Offset 3 is inside the file but past 2, where the trailer starts, so comparing with the
        // file size alone would accept it.
        QTest::newRow("index in the trailer") << withTrailerField(empty, 2, 3)
                                              << QStringLiteral("Can not seek to 3.");
        QTest::newRow("negative index offset") << withTrailerField(empty, 2, -5)
                                               << QStringLiteral("Can not seek to -5.");
        QTest::newRow("properties beyond the file") << withTrailerField(one, 4, 0x7fffffff)
                                                    << QStringLiteral("Can not seek to 2147483647.");
        QTest::newRow("data beyond the file") << withTrailerField(empty, 1, 1000)
                                              << QStringLiteral("Can not seek to 1002.");
        // 2 + 2147483647 is more than a signed 32-bit integer holds, so the sum has to be formed
        // in 64 bits to give this message.
        QTest::newRow("data size near the limit") << withTrailerField(empty, 1, 0x7fffffff)
                                                  << QStringLiteral("Can not seek to 2147483649.");
        QTest::newRow("data start in the version bytes") << withTrailerField(empty, 0, 0)
                                                         << QStringLiteral("Can not seek to 0.");
        QTest::newRow("huge entry count") << withTrailerField(one, 3, 0x7fffffff)
                                          << QStringLiteral("2147483647 entries do not fit in the archive");
        QTest::newRow("negative entry count") << withTrailerField(one, 3, -1)
                                              << QStringLiteral("-1 entries do not fit in the archive");
        QTest::newRow("huge property count") << withTrailerField(one, 5, 0x7fffffff)
                                             << QStringLiteral("2147483647 properties do not fit in the archive");
        // Even with an empty name a record takes 2 + 4 + 4 = 10 bytes. Two need 20, and from the
        // index at 5 to the trailer at 22 there are 17.
        QTest::newRow("one entry more than the index holds")
            << withTrailerField(one, 3, 2) << QStringLiteral("2 entries do not fit in the archive");

        QByteArray longName = one;
        longName.replace(2 + 3, 2, be16(0xffff));
        QTest::newRow("name longer than the file") << longName << QStringLiteral("The index ends within entry 0");
        // The last 24 bytes now start at 12, so other fields are read as the trailer: a's size 3
        // becomes the data start, and 00 01 6b 00 from the property record becomes the data size
        // 92928. Their sum is the 92931 in the message.
        QTest::newRow("cut before its end") << one.left(one.size() - 10) << QStringLiteral("Can not seek to 92931.");
    }

    // A failed open must leave the archive closed and empty. The reason has to be in errorString()
    // and also be a complete log message, not just part of one.
    void hostileArchiveFailsCleanly()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        LogCapture capture;
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        auto vexa = archive();
        QVERIFY(!vexa->open(&device, QIODevice::ReadOnly));
        QVERIFY(vexa->listEntries().isEmpty());
        QVERIFY(!vexa->isOpen());
        QCOMPARE(vexa->errorString(), reason);
        QVERIFY2(capture.messages(5).contains(reason), qPrintable(capture.messages(5).join('\n')));
    }

    // Index records that point many times at the same bytes: opening reads
    // the data area at most once for the checksums, however the records
    // overlap; the entries stay listed and extractable.
    void overlappingEntriesOpenInLinearTime_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("dataSize");
        // How many entries must get a CRC-32: all three when they lie apart, but only the first
        // when the records share bytes. In the last row, a pass for each record would read 1000000
        // bytes 50000 times.
        QTest::addColumn<int>("checksummed");
        QTest::newRow("back to back") << 3 << 30 << 3;
        QTest::newRow("two on the same bytes") << 2 << 30 << 1;
        QTest::newRow("2 MB archive, every record on the whole data") << 50000 << 1000000 << 1;
    }

    void overlappingEntriesOpenInLinearTime()
    {
        QFETCH(int, entries);
        QFETCH(int, dataSize);
        QFETCH(int, checksummed);
        // Wrapped in a QByteArray so that the text is compared, not the pointers.
        const bool backToBack = QByteArray(QTest::currentDataTag()) == "back to back";
        const QByteArray data = noise(dataSize);
        const int entrySize = backToBack ? dataSize / entries : dataSize;
        QByteArray index;
        // Names are nine digits counting up from 100000000, so each record takes 19 bytes and
        // 50000 of them 950000.
        for (int i = 0; i < entries; ++i)
            index += be16(9) + QByteArray::number(100000000 + i).right(9) + be32(backToBack ? i * entrySize : 0)
                + be32(entrySize);
        const qint32 dataEnd = 2 + dataSize;
        QByteArray bytes = QByteArray("\x02\x01", 2) + data + index + be32(2) + be32(dataSize) + be32(dataEnd)
            + be32(entries) + be32(dataEnd + index.size()) + be32(0);
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        LogCapture capture;
        auto vexa = archive();
        QVERIFY(vexa->open(&device, QIODevice::ReadOnly));
        const auto listed = vexa->listEntries();
        QCOMPARE(listed.size(), entries);
        // A crc32 of 0 stands for an entry whose checksum was not worked out.
        int withCrc = 0;
        for (const auto& entry : listed)
            withCrc += entry.crc32 != 0;
        QCOMPARE(withCrc, checksummed);
        // Expected once however many records overlap, and not at all when they lie back to back.
        QCOMPARE(capture.count(QStringLiteral("Entries overlap in the data area: no CRC-32 from entry 1 on"), 4),
                 int(!backToBack));
        QBuffer out;
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(vexa->extract(listed.last().name, &out));
        QCOMPARE(out.data(), data.right(entrySize));
    }

    void entryOutsideTheDataIsListedButNotExtracted()
    {
        QByteArray bytes = handMade({{"a", "abc"}, {"b", "de"}}, {});
        // The size field of a's index record: after the version, the data and
        // a's name.
        bytes.replace(2 + 5 + 3 + 4, 4, be32(1000));
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        LogCapture capture;
        auto vexa = archive();
        QVERIFY(vexa->open(&device, QIODevice::ReadOnly));
        QVERIFY(capture.contains(QStringLiteral("Can not seek to datas"), 5));
        const auto entries = vexa->listEntries();
        // One record that points outside the data does not cost the others: b keeps its checksum
        // and can still be extracted.
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0).crc32, quint32(0));
        QCOMPARE(entries.at(1).crc32, bvo::HashCrc32::crc(QByteArray("de")));
        QBuffer out;
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(!vexa->extract(QStringLiteral("a"), &out));
        QCOMPARE(vexa->errorString(), QStringLiteral("Can not seek to datas"));
        QVERIFY(out.data().isEmpty());
        QVERIFY(vexa->extract(QStringLiteral("b"), &out));
        QCOMPARE(out.data(), QByteArray("de"));
    }

    void hostileEntryNameIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        for (const HostilePath& row : hostilePaths()) {
            // An entry's name is UTF-8, which holds no lone surrogate.
            if (QString::fromUtf8(row.path.toUtf8()) == row.path)
                QTest::newRow(row.what) << row.path << bvo::PathGate::ruleText(row.rule);
        }
    }

    void hostileEntryNameIsRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        // The good entry comes first, so an extraction that checked each name only on reaching it
        // would already have written fine.txt.
        QByteArray bytes = handMade({{"fine.txt", "ok"}, {name.toUtf8(), "payload"}}, {});
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        auto vexa = archive();
        QVERIFY(vexa->open(&device, QIODevice::ReadOnly));
        // Names are judged at extraction, not at opening: the listing shows them as stored.
        QCOMPARE(vexa->listEntries().at(1).name, name);

        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("a/b"));
        LogCapture capture;
        QVERIFY(!vexa->extractAll(target));
        // The name is written escaped: the log line stays one line.
        QVERIFY2(capture.contains(bvo::EscapedText::of(QStringLiteral("Refusing entry \"%1\": %2").arg(name, reason)), 5),
                 qPrintable(capture.messages().join(QLatin1Char('\n'))));
        // Not even the folder a may exist, so the refusal has to come before the target is
        // created.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
};

// As a host does: the plug-in is built into libosmero and registered here.
Q_IMPORT_PLUGIN(vexaplugin)

QTEST_GUILESS_MAIN(tst_VexaPlugin)
#include "tst_VexaPlugin.moc"
