/*
 * Opens paths in and around a watched folder and checks which of them OpenWatch reports. Each data
 * row gives a path, the flags to open it with and the names expected; the test builds the files
 * first, then the watch, then opens the path once. The last test covers a watch on something that
 * is not a folder.
 */
#include "OpenWatch.h"
#include "TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Closes the descriptor at once, since only the opening matters to the watch.
void openAndClose(const QString& path, int flags)
{
    const int opened = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (opened >= 0)
        ::close(opened);
}

} // namespace

class tst_OpenWatch : public QObject
{
    Q_OBJECT

private slots:
    void seesWhatIsOpened_data()
    {
        QTest::addColumn<QString>("path"); // below the folder watched
        QTest::addColumn<int>("flags");
        QTest::addColumn<QStringList>("opened"); // below the folder watched; "." for itself
        QTest::newRow("the folder listed") << "." << int(O_RDONLY | O_DIRECTORY) << QStringList{"."};
        QTest::newRow("a file read") << "a.txt" << int(O_RDONLY) << QStringList{"a.txt"};
        QTest::newRow("a folder in it listed") << "sub" << int(O_RDONLY | O_DIRECTORY) << QStringList{"sub"};
        // O_PATH only yields a handle to the place in the file system and does not open the file
        // itself, so nothing is to be reported.
        QTest::newRow("the folder looked at, O_PATH") << "." << int(O_PATH | O_DIRECTORY) << QStringList();
        QTest::newRow("a file looked at, O_PATH") << "a.txt" << int(O_PATH) << QStringList();
        // The watch covers the folder and its direct entries: "sub" is reported when listed,
        // "sub/b.txt" is not.
        QTest::newRow("a file deeper, not watched") << "sub/b.txt" << int(O_RDONLY) << QStringList();
    }

    void seesWhatIsOpened()
    {
        QFETCH(QString, path);
        QFETCH(int, flags);
        QFETCH(QStringList, opened);
        QTemporaryDir dir;
        // Written before the watch exists, so that creating the files does not show among the
        // opened paths.
        QVERIFY(writeFile(dir.filePath("a.txt"), "a") && writeFile(dir.filePath("sub/b.txt"), "b"));
        OpenWatch watch({dir.path()});
        QVERIFY2(watch.isReady(), qPrintable(watch.errorString()));
        openAndClose(QDir::cleanPath(dir.filePath(path)), flags);
        QStringList expected;
        // filePath(".") would end in "/.", whereas the folder is expected under its plain path.
        for (const QString& name : opened)
            expected << (name == "." ? dir.path() : dir.filePath(name));
        QCOMPARE(watch.takeOpened(), expected);
        // Taking the paths also empties the list.
        QCOMPARE(watch.takeOpened(), QStringList());
    }

    void refusesWhatIsNoFolder()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("a.txt"), "a"));
        const OpenWatch watch({dir.filePath("a.txt")});
        QVERIFY(!watch.isReady());
        QVERIFY2(watch.errorString().contains(dir.filePath("a.txt")), qPrintable(watch.errorString()));
    }
};

QTEST_GUILESS_MAIN(tst_OpenWatch)
#include "tst_OpenWatch.moc"
