/*
 * Checks that the folders granted to a service survive the trip through its command line. One test
 * turns a list of folders into arguments, parses them back and compares the result with the list.
 * The other parses a single unreadable argument followed by a readable one and expects the
 * readable folder alone. Both go through read(), which puts a program name in front, since the
 * parser is given a whole command line.
 */
#include "service/ServiceCommandLine.h"

#include <vornik/SimpleCommandLineParser.h>

#include <QtTest>

using namespace bvo::osmero;

namespace {

// A folder that is not opened gives its bare path, so the second test can compare the result with
// a plain path.
QString text(const ServiceFolders& folders)
{
    QStringList words;
    for (const ServiceFolder& folder : folders) {
        words << (folder.isOpened() ? QStringLiteral("%1 (opened: %2, %3, uid %4)")
                                          .arg(folder.path())
                                          .arg(quint64(folder.identity().device))
                                          .arg(quint64(folder.identity().inode))
                                          .arg(folder.owner())
                                    : folder.path());
    }
    return words.join(QStringLiteral("; "));
}

ServiceFolders read(const QStringList& arguments)
{
    return ServiceCommandLine::folders(bvo::SimpleCommandLineParser(QStringList{"osmero-service"} + arguments));
}

} // namespace

// What the engine writes, the service reads back whole; what it can not
// read gives it no folder at all, so that it acts nowhere for it.
class tst_ServiceCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void readsBackWhatTheEngineWrites();
    void valuesItCanNotReadGiveNoFolder_data();
    void valuesItCanNotReadGiveNoFolder();
};

void tst_ServiceCommandLine::readsBackWhatTheEngineWrites()
{
    // Opened folders first, as the engine gives the game's.
    const ServiceFolders folders{
        ServiceFolder(QStringLiteral("/games/quenzo: the sequel"), {18446744073709551615ull, 4294967296ull}, 1000),
        ServiceFolder(QStringLiteral("/games/%1 -x"), {2049, 131075}, 0),
        ServiceFolder(QStringLiteral("/var/cache/osmero")),
    };
    // The first folder's device is 2^64 - 1 and its inode 2^32, so a detour through a signed or a
    // 32-bit number would change them. Its path holds a colon, which also separates the fields of
    // an opened folder.
    const QStringList arguments = ServiceCommandLine::arguments(4711, folders);
    QCOMPARE(arguments.first(), QStringLiteral("--port=4711"));
    QCOMPARE(text(read(arguments)), text(folders));
    // The text comparison above prints both lists when it fails; this one compares the folders
    // themselves.
    QVERIFY(read(arguments) == folders);
}

void tst_ServiceCommandLine::valuesItCanNotReadGiveNoFolder_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("a relative path") << "--allow=games/quenzo";
    QTest::newRow("an empty path") << "--allow=";
    QTest::newRow("opened, a relative path") << "--allow-opened=2049:131075:1000:games/quenzo";
    QTest::newRow("opened, no path") << "--allow-opened=2049:131075:1000:";
    // With the uid left out there are three fields where four are needed: device, inode, owner,
    // path.
    QTest::newRow("opened, no owner") << "--allow-opened=2049:131075:/games/quenzo";
    QTest::newRow("opened, a device that is no number") << "--allow-opened=sda:131075:1000:/games/quenzo";
    QTest::newRow("opened, a negative inode") << "--allow-opened=2049:-5:1000:/games/quenzo";
    // 4294967296 is 2^32, one more than the largest value of 32 bits.
    QTest::newRow("opened, an owner beyond a uid") << "--allow-opened=2049:131075:4294967296:/games/quenzo";
    QTest::newRow("opened, nothing") << "--allow-opened=";
}

void tst_ServiceCommandLine::valuesItCanNotReadGiveNoFolder()
{
    QFETCH(QString, argument);
    // The readable folder comes after the bad argument, so the row also shows that reading goes on
    // past a value that was dropped.
    QCOMPARE(text(read({argument, QStringLiteral("--allow=/var/cache/osmero")})), QStringLiteral("/var/cache/osmero"));
}

QTEST_GUILESS_MAIN(tst_ServiceCommandLine)
#include "tst_ServiceCommandLine.moc"
