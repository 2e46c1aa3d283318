/*
 * Checks a line-based journal of node records by giving it known records or bytes and looking at
 * what comes back. Most tests write through one FastNodeInfoSaving, or straight to a temporary
 * file, and then open another object on the same path, so that the values compared come through
 * the disk. record() builds a node as a struct and line() builds a journal line as bytes. sizes()
 * reduces a journal to a map for the tests to which order doesn't matter; the tests of order walk
 * nodes() themselves.
 */
#include "local/FastNodeInfoSaving.h"

#include <bvo/osmero/ProjectNode.h>

#include <LogCapture.h>
#include <ScopedTimeZone.h>
#include <TestFiles.h>

#include <QtTest>

using namespace bvo::osmero;

namespace {

// Path and size are the only values that vary, so a test can rebuild the expected record from
// these two.
ProjectNodeInfo record(const QString& path, quint32 size)
{
    ProjectNodeInfo info;
    info.path = path;
    info.type = 1;
    info.size = size;
    info.hash = QByteArray::fromHex("00ff10ee");
    info.version = bvo::VersionNumber("3.0.1");
    // The 789 milliseconds are there to be lost: the journal keeps whole seconds, and roundTrip()
    // expects 04:05:06 back.
    info.modificationDate = QDateTime(QDate(2022, 2, 3), QTime(4, 5, 6, 789), Qt::UTC);
    info.component = "extra maps";
    info.flags = ProjectNode::FileIsExecutable;
    return info;
}

// One journal line has eight fields parted by "|" and ends in a newline. The path comes first, the
// size fifth and the component last: line("a", 1) gives
// "a|00ff10ee|1|2|1|2022-02-03T04:05:06Z|3.0.1|extra maps".
QByteArray line(const QString& path, quint32 size)
{
    return path.toUtf8() + "|00ff10ee|1|2|" + QByteArray::number(size) + "|2022-02-03T04:05:06Z|3.0.1|extra maps\n";
}

// path -> size of what the journal at `path` gives back.
QMap<QString, quint32> sizes(const QString& path)
{
    FastNodeInfoSaving journal(path, false);
    // The map sorts by path and holds one size per path, so neither the order of nodes() nor a
    // path given twice shows up in it.
    QMap<QString, quint32> result;
    for (const ProjectNodeInfo& info : journal.nodes())
        result.insert(info.path, info.size);
    return result;
}

} // namespace

class tst_FastNodeInfoSaving : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    // Qt Test finds the rows of a test through the slot of the same name with _data at its end, so
    // the two must be renamed together.
    void replay_data();
    void replay();
    void nodesComeInWrittenOrder_data();
    void nodesComeInWrittenOrder();
    void appendedRecordsComeAfterThoseRead();
    void missingJournalIsNotCreatedByReading();
    void appendAfterCutRecordStartsNewLine_data();
    void appendAfterCutRecordStartsNewLine();
    void unrecordablePathsAreRefused();
    void datesKeepTheirInstantAcrossTimeZones();
};

void tst_FastNodeInfoSaving::roundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("update_nodes_cache");
    // The leading "-" is also how a removal line starts, and the accents take more than one byte
    // in UTF-8; the path must still come back as a plain record.
    const QString odd = QString::fromUtf8("-données/été.bin");
    {
        FastNodeInfoSaving journal(path, false);
        // The largest quint32; a size that passed through a signed 32-bit number would not come
        // back.
        QVERIFY(journal.update(record("data/a.bin", 4294967295u)));
        QVERIFY(journal.update(record(odd, 2)));
    }
    FastNodeInfoSaving journal(path, false);
    const QList<ProjectNodeInfo> nodes = journal.nodes();
    // The loop below would pass on an empty list, so the count has to be settled first.
    QCOMPARE(nodes.size(), 2);
    for (const ProjectNodeInfo& info : nodes) {
        const ProjectNodeInfo expected = record(info.path, info.path == odd ? 2 : 4294967295u);
        QVERIFY2(info.path == odd || info.path == "data/a.bin", qPrintable(info.path));
        QCOMPARE(info.size, expected.size);
        QCOMPARE(info.hash, expected.hash);
        QCOMPARE(info.type, 1);
        QCOMPARE(int(info.flags), int(ProjectNode::FileIsExecutable));
        QCOMPARE(info.version, expected.version);
        QCOMPARE(info.component, expected.component);
        QCOMPARE(info.modificationDate, QDateTime(QDate(2022, 2, 3), QTime(4, 5, 6), Qt::UTC));
    }
}

void tst_FastNodeInfoSaving::replay_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected"); // "path=size"
    QTest::addColumn<QString>("logged");
    QTest::newRow("record, removal, record again")
        << line("a", 1) + "-a\n" + line("a", 3) << QStringList{"a=3"} << QString();
    QTest::newRow("later record wins") << line("a", 1) + line("a", 2) << QStringList{"a=2"} << QString();
    QTest::newRow("removal without record") << "-b\n" + line("a", 1) << QStringList{"a=1"} << QString();
    // With seven or nine fields a line is dropped, but reading goes on: b stands between two such
    // lines and is kept.
    QTest::newRow("seven and nine fields")
        << "a|00|1|0|1|2022-02-03T04:05:06Z|1\n" + line("b", 1) + "c|00|1|0|1|2022-02-03T04:05:06Z|1|x|y\n"
        << QStringList{"b=1"} << "Node journal: malformed record skipped";
    // The first 20 bytes are "b|00ff10ee|1|2|2|202", which end inside the date and have no
    // newline.
    QTest::newRow("cut last record") << line("a", 1) + line("b", 2).left(20) << QStringList{"a=1"}
                                     << "Node journal: incomplete last record skipped";
    // The long line holds no "|" either, yet it is reported as oversized and not as malformed.
    // Reading picks up again after its newline.
    QTest::newRow("oversized record")
        << QByteArray(100000, 'x') + "\n" + line("a", 1) << QStringList{"a=1"} << "Node journal: oversized record skipped";
    // One step up is accepted and two are not, so "../beside" stays while the other path is
    // skipped.
    QTest::newRow("path leaving the project")
        << line("../../etc/passwd", 1) + line("../beside", 2) << QStringList{"../beside=2"}
        << "Node journal: invalid record skipped";
    // All eight fields are there, some of them empty, so the line is refused for its values and
    // not for its shape.
    QTest::newRow("drive-like name below the root")
        << QByteArray("a/b:||1|0|0|||\n") + line("a", 1) << QStringList{"a=1"} << "Node journal: invalid record skipped";
    QTest::newRow("size not a number") << QByteArray("a|00|1|0|big|2022-02-03T04:05:06Z|1|c\n") << QStringList{}
                                       << "Node journal: invalid record skipped";
    QTest::newRow("local date written before") << QByteArray("a|00|1|0|1|2022-02-03T04:05:06|1|c\n")
                                               << QStringList{"a=1"} << QString();
    QTest::newRow("empty file") << QByteArray() << QStringList{} << QString();
}

void tst_FastNodeInfoSaving::replay()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    QFETCH(QString, logged);
    QTemporaryDir dir;
    const QString path = dir.filePath("update_nodes_cache");
    QVERIFY(writeFile(path, content));
    // Has to exist before sizes() reads the journal, or the messages logged by that read would be
    // missed.
    LogCapture log;
    QStringList found;
    const QMap<QString, quint32> s = sizes(path);
    // QMap iterates in ascending key order, so a row with several results has to list them sorted
    // by path.
    for (auto it = s.cbegin(); it != s.cend(); ++it)
        found << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
    QCOMPARE(found, expected);
    // Rows that name no message leave the log unchecked; they don't prove that nothing was logged.
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged, 4), qPrintable(log.messages().join('\n')));
}

void tst_FastNodeInfoSaving::nodesComeInWrittenOrder_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("a file, then a folder at its name")
        << line("readme.txt", 1) + line("readme.txt/en/notes", 2) << QStringList{"readme.txt", "readme.txt/en/notes"};
    QTest::newRow("a folder, then a file at its name")
        << line("readme.txt/en/notes", 2) + line("readme.txt", 1) << QStringList{"readme.txt/en/notes", "readme.txt"};
    // The first place of a is given up: a, b, c, a reads as b, c, a.
    QTest::newRow("a record written again comes where it was written last")
        << line("a", 1) + line("b", 1) + line("c", 1) + line("a", 2) << QStringList{"b", "c", "a"};
    QTest::newRow("removed, then written again")
        << line("a", 1) + line("b", 1) + "-a\n" + line("a", 2) << QStringList{"b", "a"};
    // Enough names that no hash order matches the one written by chance.
    QByteArray many;
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        // The names run from data/39.bin down to data/0.bin, which is neither the ascending nor
        // the descending order of the strings, so sorting can't pass for written order either.
        names << QStringLiteral("data/%1.bin").arg(39 - i);
        many += line(names.last(), 1);
    }
    QTest::newRow("forty files") << many << names;
}

// Replayed in another order, a path that changed kind during the run ends
// as it was before the change.
void tst_FastNodeInfoSaving::nodesComeInWrittenOrder()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("update_nodes_cache");
    QVERIFY(writeFile(path, content));
    FastNodeInfoSaving journal(path, false);
    QStringList found;
    for (const ProjectNodeInfo& info : journal.nodes())
        found << info.path;
    QCOMPARE(found, expected);
}

void tst_FastNodeInfoSaving::appendedRecordsComeAfterThoseRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("update_nodes_cache");
    QVERIFY(writeFile(path, line("a", 1) + line("b", 1) + line("c", 1)));
    const auto order = [](FastNodeInfoSaving& journal) {
        QStringList found;
        for (const ProjectNodeInfo& info : journal.nodes())
            found << info.path;
        return found;
    };
    FastNodeInfoSaving journal(path, false);
    QVERIFY(journal.update(record("d", 1)));
    QVERIFY(journal.update(record("a", 2)));
    QVERIFY(journal.remove("b"));
    // From a, b, c: adding d gives a, b, c, d; writing a again moves it to the end, b, c, d, a;
    // removing b leaves c, d, a.
    const QStringList expected{"c", "d", "a"};
    QCOMPARE(order(journal), expected);
    // The first journal is still alive here, so its changes must already be in the file and can't
    // wait for its destructor.
    FastNodeInfoSaving reread(path, false);
    QCOMPARE(order(reread), expected);
}

void tst_FastNodeInfoSaving::missingJournalIsNotCreatedByReading()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sub/dir/update_nodes_cache");
    FastNodeInfoSaving journal(path, false);
    QVERIFY(journal.nodes().isEmpty());
    // Must stay ahead of the update below, which makes the file.
    QVERIFY2(!QFile::exists(path), "reading creates nothing");
    QVERIFY(journal.update(record("a", 1)));
    QVERIFY2(QFile::exists(path), "a record creates the journal and its directories");
}

void tst_FastNodeInfoSaving::appendAfterCutRecordStartsNewLine_data()
{
    QTest::addColumn<QByteArray>("cut"); // the journal's last bytes, after a record of "a"
    const QByteArray b = line("b", 2);
    QTest::newRow("cut in its size") << b.left(20);
    // Ends in "extra m". All eight fields are present, so only the missing newline tells that the
    // record was cut.
    QTest::newRow("cut in its component") << b.left(b.size() - 4);
    // Ends in "3.0.1|", which splits into eight fields with an empty component.
    QTest::newRow("cut after its version") << b.left(b.indexOf("|extra") + 1);
    // Taken as a whole line, this would remove a, which the test expects to keep.
    QTest::newRow("the removal of a.bak cut short") << QByteArray("-a");
}

// The next record starts on a line of its own, and the one cut short never
// reads as a record: not as one with a component or version cut short,
// nor as the removal of another path.
void tst_FastNodeInfoSaving::appendAfterCutRecordStartsNewLine()
{
    QFETCH(QByteArray, cut);
    QTemporaryDir dir;
    const QString path = dir.filePath("update_nodes_cache");
    QVERIFY(writeFile(path, line("a", 1) + cut));
    {
        FastNodeInfoSaving journal(path, false);
        // Written straight after the cut bytes, this record would be lost with them: "-a" would
        // run on into "-ac|00ff10ee|...".
        QVERIFY(journal.update(record("c", 3)));
    }
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(sizes(path), (QMap<QString, quint32>{{"a", 1}, {"c", 3}}));
}

void tst_FastNodeInfoSaving::unrecordablePathsAreRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("update_nodes_cache");
    FastNodeInfoSaving journal(path, false);
    // The newline would end the line after "a" and leave a second one starting with "-b", the form
    // of a removal.
    QVERIFY(!journal.update(record("a\n-b", 1)));
    QVERIFY(!journal.remove("x|y"));
    ProjectNodeInfo badComponent = record("c", 1);
    badComponent.component = "x|y";
    QVERIFY(!journal.update(badComponent));
    QVERIFY(journal.update(record("-dash", 1)));
    // Removing a path that was never recorded counts as success.
    QVERIFY(journal.remove("gone"));
    QCOMPARE(sizes(path), (QMap<QString, quint32>{{"-dash", 1}}));
}

void tst_FastNodeInfoSaving::datesKeepTheirInstantAcrossTimeZones()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("update_nodes_cache");
    // This is 06:00 UTC in summer, 08:00 in Paris and 02:00 in New York. A bare local time written
    // in one zone and read in the other would come back six hours off.
    const qint64 instant = 1719900000000;
    {
        // The inner block destroys this zone before the one for New York is made, so the two never
        // overlap.
        ScopedTimeZone paris("Europe/Paris");
        FastNodeInfoSaving journal(path, false);
        ProjectNodeInfo info = record("a", 1);
        info.modificationDate = QDateTime::fromMSecsSinceEpoch(instant); // local, as a disk scan gives it
        QVERIFY(journal.update(info));
    }
    ScopedTimeZone newYork("America/New_York");
    FastNodeInfoSaving journal(path, false);
    const QList<ProjectNodeInfo> nodes = journal.nodes();
    QCOMPARE(nodes.size(), 1);
    QCOMPARE(nodes.first().modificationDate.toMSecsSinceEpoch(), instant);
    QCOMPARE(nodes.first().modificationDate.msecsTo(QDateTime::fromMSecsSinceEpoch(instant)), qint64(0));
}

// Supplies a main() with a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_FastNodeInfoSaving)
#include "tst_FastNodeInfoSaving.moc"
